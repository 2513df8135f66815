#ifndef QAV_FILES_DOOR_WATCH_H_
#define QAV_FILES_DOOR_WATCH_H_

// What the night hears of the doors at the files it works on, through the kernel's notices of
// opens, writes and closes (inotify), and the one way the night waits: blocked until a door
// does something, a lease the night holds is wanted, the run is asked to stop, or the time is
// up. Never a poll. Failures are errno values.

#include <chrono>
#include <cstdint>
#include <map>
#include <span>

#include "files/unique_fd.h"

namespace qav {

/// What was heard at one watched file since the last look: opens, writes and closes by any
/// process (the night's own among them, which the night counts itself).
struct DoorActivity {
  int opens = 0;
  int writes = 0;
  int closes_written = 0;
  int closes_read = 0;
  /// The file was removed, or the watch otherwise ended.
  bool ended = false;

  bool operator==(const DoorActivity&) const = default;
  DoorActivity& operator+=(const DoorActivity& more);
};

/// Why a wait ended.
enum class Woken {
  kHeard,   // a watched file was opened, written or closed
  kSignal,  // a signal came: a lease wanted, or the run asked to stop
  kAlso,    // one of the other descriptors waited on became readable
  kTimeUp,
};

class DoorWatch {
 public:
  /// A watch with no file yet. The kernel's notices are asked for with the first file heard:
  /// giving them back costs the process milliseconds, which a night that hears no door never
  /// pays. `error()` is the errno when the host gave none.
  DoorWatch() = default;
  DoorWatch(const DoorWatch&) = delete;
  DoorWatch& operator=(const DoorWatch&) = delete;

  int error() const { return error_; }

  /// Starts hearing the open file `fd`: the file itself, whatever name it has later, from this
  /// moment on. Returns an id for Take, or -1 and the errno in `*error`.
  int Add(int fd, int* error);
  /// Stops hearing the file of `id`.
  void Remove(int id);
  /// What was heard at `id` since the last Take (everything the kernel has told so far).
  DoorActivity Take(int id);

  /// Blocks until a notice is heard, a signal comes (the lease-break signals among them, which
  /// are held back from the program's thread at all other times), one of `also` becomes
  /// readable, or `until`. A notice not yet read by a Take ends it at once; one read but not
  /// taken does not.
  Woken Wait(std::chrono::steady_clock::time_point until, std::span<const int> also = {});

 private:
  void ReadNotices();

  UniqueFd fd_;
  int error_ = 0;
  std::map<int, DoorActivity> heard_;
};

}  // namespace qav

#endif  // QAV_FILES_DOOR_WATCH_H_
