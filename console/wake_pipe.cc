#include "console/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qav {

bool OpenWakePipe(int fds[2]) { return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0; }

void Wake(int fd) {
  if (fd < 0) return;
  int saved_errno = errno;
  ssize_t ignored = write(fd, "!", 1);
  (void)ignored;
  errno = saved_errno;
}

void DrainWake(int fd) {
  if (fd < 0) return;
  int saved_errno = errno;
  char drain[64];
  // A read that came back short took the last byte there was.
  while (read(fd, drain, sizeof drain) == static_cast<ssize_t>(sizeof drain)) {
  }
  errno = saved_errno;
}

}  // namespace qav
