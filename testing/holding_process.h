#ifndef QAV_TESTING_HOLDING_PROCESS_H_
#define QAV_TESTING_HOLDING_PROCESS_H_

// Another process holding a file, as a door with a caller in it does: a child that opens what it
// is told and keeps it until the test lets it go.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace qav::test {

/// A child process that runs `hold` (open a file, take a lock) and then keeps what it holds
/// until Release or the object's end, when it exits and is reaped. The constructor returns once
/// `hold` has returned in the child.
class HoldingProcess {
 public:
  explicit HoldingProcess(const std::function<bool()>& hold) {
    int ready[2], stay[2];
    if (pipe(ready) != 0 || pipe(stay) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(stay[1]);
      char held = hold() ? 1 : 0;
      if (write(ready[1], &held, 1) != 1) _exit(1);
      char byte;
      while (read(stay[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(stay[0]);
    stay_ = stay[1];
    char held = 0;
    ready_ = read(ready[0], &held, 1) == 1 && held == 1;
    close(ready[0]);
  }
  ~HoldingProcess() { Release(); }
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;

  pid_t pid() const { return pid_; }
  /// Whether `hold` got what it was to hold.
  bool ready() const { return ready_; }
  /// The child lets go of everything it holds and ends; waited for.
  void Release() {
    if (stay_ >= 0) close(stay_);
    stay_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stay_ = -1;
  bool ready_ = false;
};

}  // namespace qav::test

#endif  // QAV_TESTING_HOLDING_PROCESS_H_
