#ifndef QAV_FILES_CASE_BLIND_NAMES_H_
#define QAV_FILES_CASE_BLIND_NAMES_H_

// DOS emulators often keep lower-case names on the Linux side, for directories as well as
// files: a step of a path that is absent under its exact name is taken from an entry of its
// directory that matches it ignoring case (the walk of a path asks here). A QAV directory may
// hold thousands of other files, so each directory is read once and its listing kept: the run's
// own new, renamed and removed names are written into it, and a directory changed by anyone else
// (its modification or change time moved) is read again.

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files/run_time_error.h"

namespace qav {

class CaseBlindNames {
 public:
  /// The entry of the open directory `directory` whose name matches `name` ignoring case, in
  /// `*match`; empty when none does or the directory cannot be read. kOk, or kTooManyOpenFiles
  /// when it cannot be read for want of a file handle (a missing file it is not).
  DosError Find(int directory, const std::string& name, std::string* match);

  /// The names the open directory holds now, in the order it gives them; nullptr when it cannot
  /// be read (`*code` tells a want of file handles).
  const std::vector<std::string>* Names(int directory, DosError* code);

  /// The run made an entry `name` in the open directory, or took one away: a listing kept of the
  /// directory follows.
  void Added(int directory, const std::string& name);
  void Removed(int directory, const std::string& name);
  /// The run renamed `from` to `to` in the open directory (whatever stood under `to` replaced).
  void Renamed(int directory, const std::string& from, const std::string& to);

  /// How many times a directory was read, for a test of the reading once.
  int reads() const { return reads_; }

 private:
  // What a directory held when it was read, and the times it had then.
  struct Listing {
    timespec modified{};
    timespec changed{};
    std::vector<std::string> names;  // in the order the directory gives them

    // Whether the directory that `st` describes is unchanged since it was read.
    bool Describes(const struct stat& st) const;
  };
  using Key = std::pair<dev_t, ino_t>;

  // The listing of `directory` as it stands now, read again when it changed.
  const Listing* Current(int directory, DosError* code);
  // The listing kept of `directory`, its times brought up to the run's own change; nullptr when
  // none is kept.
  Listing* AfterOwnChange(int directory);

  std::map<Key, Listing> listings_;  // by the directory's device and inode
  int reads_ = 0;
};

}  // namespace qav

#endif  // QAV_FILES_CASE_BLIND_NAMES_H_
