#ifndef QAV_CHECK_HOST_LOOK_H_
#define QAV_CHECK_HOST_LOOK_H_

// The few host calls of a look at a QAV directory and the machine around it that the file seam
// does not make: an entry's status, a directory's listing and free space, a small text file,
// another program's output. None of them changes anything.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qav {

/// What the host tells of a path, its last link not followed (or followed with `follow`):
/// `error` is the errno when there is no entry to tell of.
struct EntryFacts {
  bool exists = false;
  int error = 0;
  struct stat st {};
};
EntryFacts LookAtEntry(const std::string& path, bool follow = false);

/// Whether the run's user may do `mode` (R_OK, W_OK | X_OK) to `path`, as the kernel judges it
/// for the effective user and groups.
bool MayAccess(const std::string& path, int mode);

/// The room on the file system that holds `path`.
struct SpaceFacts {
  bool known = false;
  bool read_only = false;
  std::uint64_t free_bytes = 0;  // for a user who is not root
  std::uint64_t free_inodes = 0;
  bool counts_inodes = false;  // some file systems keep no count of inodes
};
SpaceFacts SpaceAt(const std::string& path);

/// The names in the directory `path` but "." and ".."; nullopt when it cannot be read.
std::optional<std::vector<std::string>> NamesIn(const std::string& path);

/// Up to `limit` bytes of the regular file `path`; nullopt when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit = 1 << 20);

/// What the program `argv` (a whole path first) writes on its standard output, run without a
/// shell, its input empty and its errors dropped, ended after `timeout`; nullopt when it could
/// not be run, failed or had to be ended.
std::optional<std::string> OutputOf(const std::vector<std::string>& argv,
                                    std::chrono::milliseconds timeout);

/// "0644", the permission bits of `st`.
std::string ModeText(const struct stat& st);

}  // namespace qav

#endif  // QAV_CHECK_HOST_LOOK_H_
