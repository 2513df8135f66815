/*
 * Repeats write over what is left of the buffer until nothing remains or one fails.
 */
#include "files/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace qav {

int WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Size would not shrink, so the loop might never end.
    if (n == 0) return EIO;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace qav
