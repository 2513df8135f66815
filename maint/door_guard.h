#ifndef QAV_MAINT_DOOR_GUARD_H_
#define QAV_MAINT_DOOR_GUARD_H_

#include <chrono>

#include "files/file.h"
#include "maint/night_wait.h"
#include "night/night_plan.h"

namespace qav {

/// Keeps the doors' writes to one file that the night reads and replaces. Where the host gives
/// a read lease (the night owns the file), a door's open for writing waits for the night and
/// the night knows it; where it gives none, the night hears the file's opens, writes and closes
/// instead (a door that had it open for writing since before the night is heard only when it
/// writes). Either way the file's closes are heard once a door comes, so waiting for a door is
/// never a poll.
class DoorGuard {
 public:
  /// Guards `file`, open read-only; nothing is asked of the host yet.
  DoorGuard(File& file, NightWait& wait) : file_(file), wait_(wait) {}
  /// The lease given up (a failure ends the run with its code; a file closed already gave it up
  /// with its handle) and the file no longer heard.
  void End();
  /// As End, when the run ends early: a failure to give the lease up goes with the handle.
  ~DoorGuard();
  DoorGuard(const DoorGuard&) = delete;
  DoorGuard& operator=(const DoorGuard&) = delete;

  /// Starts guarding: the lease asked for (the file heard from now on where there is none), a
  /// door that holds the file open for writing given `grace` to let go. False when one still
  /// holds it.
  bool Begin(std::chrono::milliseconds grace);
  /// How the doors are kept: kLease, kWatch, or kUnknown when neither works (no lease, no
  /// notices: nothing keeps a door's writes then).
  Guard kind() const { return kind_; }

  /// Whether a door wrote to the file since the last look, or waits in its open for the lease
  /// to write.
  bool DoorWrote();
  /// Whether a door came since the last look: one waits in its open for the lease, or (heard)
  /// opened the file or wrote to it.
  bool DoorCame();
  /// Lets a door that waits for the lease in: the lease is given up.
  void LetIn();
  /// Whether a door may still write to the file: one has it open for writing (the lease cannot
  /// be had again), or (heard) opened it and has not closed it, or wrote since the last look.
  /// With the lease had again, a door's next open for writing waits once more.
  bool StillWritten();
  /// Waits up to `grace` (never past the night's allowance) for the doors to stop writing; true
  /// when none wrote for a look, or holds the file for writing (with a lease).
  bool Quiet(std::chrono::milliseconds grace);

 private:
  void Hear();
  // The doors at the file heard from now on, once.
  void Listen();

  File& file_;
  NightWait& wait_;
  Guard kind_ = Guard::kUnknown;
  bool leased_ = false;
  int watch_ = -1;
  // Heard since the last look, and the opens heard that have not been closed.
  DoorActivity heard_;
  int open_now_ = 0;
};

}  // namespace qav

#endif  // QAV_MAINT_DOOR_GUARD_H_
