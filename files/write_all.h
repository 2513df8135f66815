#ifndef QAV_FILES_WRITE_ALL_H_
#define QAV_FILES_WRITE_ALL_H_

#include <cstddef>
#include <string_view>

namespace qav {

/// Writes all `size` bytes to `fd`, going on after interrupted and partial writes. Returns 0, or
/// the errno of the write that failed (EIO when one wrote nothing). Safe in a signal handler.
int WriteAll(int fd, const void* data, std::size_t size);
inline int WriteAll(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

}  // namespace qav

#endif  // QAV_FILES_WRITE_ALL_H_
