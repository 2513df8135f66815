#include "console/wake_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace qav {
namespace {

bool Readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, 0) == 1;
}

// A handler wakes the program's wait between a failed call and its look at errno: the look
// must still see the call's own errno, also when the pipe is full and the wake's write fails.
// Many wakes before one wait are one wake.
TEST(WakePipe, WakesKeepErrnoAndOneDrainEmptiesIt) {
  int fds[2];
  ASSERT_TRUE(OpenWakePipe(fds));
  EXPECT_FALSE(Readable(fds[0]));
  int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  for (int i = 0; i < capacity + 10; ++i) {
    errno = EINTR;
    Wake(fds[1]);
    EXPECT_EQ(errno, EINTR);
  }
  EXPECT_TRUE(Readable(fds[0]));
  DrainWake(fds[0]);
  EXPECT_FALSE(Readable(fds[0]));
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace qav
