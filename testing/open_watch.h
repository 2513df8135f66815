#ifndef QAV_TESTING_OPEN_WATCH_H_
#define QAV_TESTING_OPEN_WATCH_H_

// Whether anything opened a file, for the tests of what a link planted in a window leads to:
// the kernel tells of each open of the file (inotify), by any process, whatever came of it. A
// handle that neither reads nor writes (O_PATH) is no open here.

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace qav {

class OpenWatch {
 public:
  explicit OpenWatch(const std::filesystem::path& file)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    watching_ = fd_ >= 0 && inotify_add_watch(fd_, file.c_str(), IN_OPEN) >= 0;
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  /// Whether the watch could be set up.
  bool watching() const { return watching_; }
  /// Whether the file was opened since the watch began (or the last call).
  bool Opened() {
    alignas(inotify_event) char events[4096];
    return read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
  bool watching_ = false;
};

}  // namespace qav

#endif  // QAV_TESTING_OPEN_WATCH_H_
