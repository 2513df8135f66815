#include "files/blocking_call.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace qav {
namespace {

void EndNow(int code) { _exit(code); }

// The exit code of `steps` run in a child process whose blocking calls end with EndNow; 0 when
// the steps run to their end.
int EndedWith(const std::function<void()>& steps) {
  pid_t child = fork();
  if (child == 0) {
    SetBlockingCallEnd(EndNow);
    steps();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A signal handler asks for the end: inside a blocking call the run ends there and then; asked
// just before one begins, it ends as the call begins; with no call at all it waits for the run's
// next step, as any other end.
TEST(BlockingCall, EndsTheRunInsideACallOrAsOneBegins) {
  struct Case {
    const char* name;
    std::function<void()> steps;
    int code;
  };
  const Case kCases[] = {
      {"asked inside a call",
       [] {
         BlockingCall waiting;
         EndBlockingCall(143);
         _exit(1);  // never here
       },
       143},
      {"asked just before a call", [] { EndBlockingCall(129), BlockingCall(); }, 129},
      {"the first code asked is kept",
       [] {
         EndBlockingCall(255);
         EndBlockingCall(143);
         BlockingCall waiting;
       },
       255},
      {"asked with no call under way", [] { EndBlockingCall(143); }, 0},
      {"asked after the call ended",
       [] {
         { BlockingCall waiting; }
         EndBlockingCall(143);
       },
       0},
      {"a call with no end asked", [] { BlockingCall waiting; }, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EndedWith(c.steps), c.code);
  }
}

}  // namespace
}  // namespace qav
