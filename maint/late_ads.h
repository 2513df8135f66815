#ifndef QAV_MAINT_LATE_ADS_H_
#define QAV_MAINT_LATE_ADS_H_

#include <string>
#include <string_view>

#include "files/file.h"
#include "maint/ad_file_night.h"

namespace qav {

/// The ads a door wrote to an ad file after the night had copied it, moved into the file that
/// took its name, in the door's order: only while no door has that file open (a write lease of
/// the night's), each move noted in the record before and after it and read back once written,
/// so a night cut off anywhere neither loses nor doubles one. The old file's bytes up to
/// `kept.copied` are in the new file already.
class LateAds {
 public:
  /// `old_file` open read-only, its bytes up to `copied` in `new_file`, open for reading and
  /// writing, which the night holds to itself already when `held` (its write lease, or no lease
  /// to be had); `noted` whether the record keeps the old file (under KeptOldName) for a night
  /// cut off.
  LateAds(Night& night, std::string_view name, File& old_file, File& new_file, std::uint64_t copied,
          bool noted, Lease held);
  ~LateAds();
  LateAds(const LateAds&) = delete;
  LateAds& operator=(const LateAds&) = delete;

  /// Moves the whole ads the old file holds past what was moved. False when the new file could
  /// not be had to itself (a door has it open): nothing was moved, try again once it lets go.
  bool Move();
  /// Lets a door that waits for the new file in; the next Move takes it back when it can.
  void LetIn();
  /// Whether a door waits for the new file the night holds.
  bool Wanted();
  /// After the last writer of the old file let go: a part of an ad left at its end (a door
  /// stopped inside its write) is set aside under TornTailName, the sysop told; then the old
  /// file's second name goes, and the record forgets it.
  void Finish();
  /// The old file's bytes already in the new one.
  std::uint64_t copied() const;

 private:
  AdFileEntry& Entry() { return night_.record.File(name_); }
  void Copy(std::uint64_t from, std::uint64_t bytes, std::uint64_t at);
  void SetTornTailAside(std::uint64_t from, std::uint64_t bytes);
  void Listen();
  // The new file given up to the doors, no wait to follow.
  void GiveUp();

  Night& night_;
  std::string name_;
  File& old_;
  File& new_;
  bool noted_;
  // The night has the new file to itself: its write lease, or no lease at all to be had.
  bool held_ = false;
  bool leases_ = true;
  std::uint64_t copied_ = 0;
  // The new file heard once a door wants it, so that the door's close ends the night's wait.
  int watch_ = -1;
};

/// The late ads of an earlier night's replacement of `name`, whose old file the record keeps
/// (a night cut off while a door still wrote to it): what lies past what was moved, moved in as
/// tonight's own late ads are, a move that was under way when that night stopped finished or
/// found done. Returns false when the ad file could not be had to itself within the night's
/// wait (it stays for the next run).
bool MoveKeptLateAds(Night& night, std::string_view name);

}  // namespace qav

#endif  // QAV_MAINT_LATE_ADS_H_
