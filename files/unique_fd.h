#ifndef QAV_FILES_UNIQUE_FD_H_
#define QAV_FILES_UNIQUE_FD_H_

#include <unistd.h>

#include <memory>
#include <utility>

namespace qav {

/// A descriptor owned: closed with the object, never twice.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  /// Hands the descriptor over; the object owns none afterwards.
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

/// A directory the walk of a path checked, held open (O_PATH) by every file made or found in it,
/// so a new file takes its name in that very directory whatever is renamed meanwhile.
using Directory = std::shared_ptr<const UniqueFd>;

}  // namespace qav

#endif  // QAV_FILES_UNIQUE_FD_H_
