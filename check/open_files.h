#ifndef QAV_CHECK_OPEN_FILES_H_
#define QAV_CHECK_OPEN_FILES_H_

// Which processes hold the door's files open now, as the kernel lists their descriptors under
// /proc: a caller in the door, a door under a DOS emulator that keeps every file it opened.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "night/night_record.h"

namespace qav {

/// A process that holds one of the files looked for.
struct OpenFile {
  pid_t pid = 0;
  /// The name it was looked for under.
  std::string name;
  /// Open for writing under at least one descriptor.
  bool writing = false;
  bool operator==(const OpenFile&) const = default;
};

/// Every process but this one that holds one of `files` (a name and the file it stands for)
/// open, once per process and file, in the order of /proc under `proc`. Processes whose
/// descriptors the run may not read (another user's, where the run is not root) are not seen.
std::vector<OpenFile> ProcessesHolding(
    const std::vector<std::pair<std::string, FileIdentity>>& files,
    const std::string& proc = "/proc");

}  // namespace qav

#endif  // QAV_CHECK_OPEN_FILES_H_
