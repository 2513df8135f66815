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

/// One descriptor of another process, on a regular file.
struct OpenDescriptor {
  pid_t pid = 0;
  FileIdentity file;
  bool writing = false;
};

/// The descriptors of every process but this one on regular files of the device `device`, as
/// the kernel lists them under `proc`: read while the run may read them (root reads every
/// process's), to be matched with the door's files later. Processes whose descriptors the run
/// may not read (another user's, where the run is not root) are not seen.
std::vector<OpenDescriptor> OpenDescriptors(std::uint64_t device,
                                            const std::string& proc = "/proc");

/// A process that holds one of the files looked for.
struct OpenFile {
  pid_t pid = 0;
  /// The name it was looked for under.
  std::string name;
  /// Open for writing under at least one descriptor.
  bool writing = false;
  bool operator==(const OpenFile&) const = default;
};

/// The processes among `open` that hold one of `files` (a name and the file it stands for),
/// once per process and file, in the order of `open`.
std::vector<OpenFile> ProcessesHolding(
    const std::vector<OpenDescriptor>& open,
    const std::vector<std::pair<std::string, FileIdentity>>& files);

}  // namespace qav

#endif  // QAV_CHECK_OPEN_FILES_H_
