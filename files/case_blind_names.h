#ifndef QAV_FILES_CASE_BLIND_NAMES_H_
#define QAV_FILES_CASE_BLIND_NAMES_H_

// DOS emulators often keep lower-case names on the Linux side, for directories as well as
// files: a step of a path that is absent under its exact name is taken from an entry of its
// directory that matches it ignoring case. A QAV directory may hold thousands of other files,
// so each directory is read once and its listing kept: the run's own new, renamed and removed
// names are written into it, and a directory changed by anyone else (its modification or change
// time moved) is read again.

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "files/run_time_error.h"

namespace qav {

class CaseBlindNames {
 public:
  /// The host path that `path` names: tried as written first; then each step absent under its
  /// exact name is taken from an entry that matches it ignoring case, and the steps past the
  /// first one missing stay as written. kOk, or kTooManyOpenFiles when a directory cannot be
  /// read for want of a file handle (a missing file it is not).
  DosError Match(const std::string& path, std::string* found);

  /// The run made an entry at `path`, or took one away: a listing kept of its directory follows.
  void Added(const std::string& path);
  void Removed(const std::string& path);

  /// How many times a directory was read, for a test of the reading once.
  int reads() const { return reads_; }

 private:
  // What a directory held when it was read, and the times it had then.
  struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    std::vector<std::string> names;  // in the order the directory gives them

    // Whether the directory that `st` describes is still the one read, unchanged.
    bool Describes(const struct stat& st) const;
  };

  // The entry of `directory` ("" the current one) whose name matches `name` ignoring case, or
  // empty when none does.
  DosError Find(const std::string& directory, const std::string& name, std::string* match);
  // The listing of `directory` as it stands now, read again when it changed; nullptr when it
  // cannot be read (`*code` tells a want of file handles).
  const Listing* Current(const std::string& directory, DosError* code);
  // The listing kept of the directory that holds `path`, its times brought up to the run's own
  // change; nullptr when none is kept.
  Listing* AfterOwnChange(const std::string& path);

  std::map<std::string, Listing> listings_;  // by absolute directory path
  int reads_ = 0;
};

}  // namespace qav

#endif  // QAV_FILES_CASE_BLIND_NAMES_H_
