#include "maint/door_guard.h"

#include <algorithm>

namespace qav {

void DoorGuard::End() {
  if (watch_ >= 0) wait_.watch().Remove(watch_);
  watch_ = -1;
  // A file closed already let its lease go with its handle.
  if (leased_ && file_.is_open()) file_.ReleaseLease();
  leased_ = false;
}

DoorGuard::~DoorGuard() {
  try {
    End();
  } catch (const RunEnd&) {
    // The run ends anyway; the lease goes with the handle.
  }
}

void DoorGuard::Hear() {
  if (watch_ < 0) return;
  DoorActivity now = wait_.watch().Take(watch_);
  heard_ += now;
  open_now_ = std::max(0, open_now_ + now.opens - now.closes_written - now.closes_read);
}

void DoorGuard::Listen() {
  if (watch_ < 0) watch_ = file_.Watch(wait_.watch());
}

bool DoorGuard::Begin(std::chrono::milliseconds grace) {
  // Under a lease no door writes unseen, so the doors are heard only once one comes. Without
  // it, they are heard from before the lease is asked for again and the size taken: a door
  // that comes or lets go in between is heard.
  Lease lease = file_.TakeReadLease();
  if (lease != Lease::kGranted) {
    Listen();
    lease = file_.TakeReadLease();
  }
  const auto until = std::chrono::steady_clock::now() + grace;
  while (lease == Lease::kBusy && std::chrono::steady_clock::now() < until) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (!wait_.Wait(left)) break;
    lease = file_.TakeReadLease();
  }
  if (lease == Lease::kBusy) return false;
  leased_ = lease == Lease::kGranted;
  kind_ = leased_ ? Guard::kLease : (watch_ >= 0 ? Guard::kWatch : Guard::kUnknown);
  Hear();
  heard_ = {};
  return true;
}

bool DoorGuard::DoorWrote() {
  Hear();
  const bool wrote = leased_ ? file_.LeaseBroken() : heard_.writes > 0;
  heard_.writes = 0;
  return wrote;
}

bool DoorGuard::DoorCame() {
  Hear();
  const bool came = leased_ ? file_.LeaseBroken() : heard_.opens > 0 || heard_.writes > 0;
  heard_ = {};
  return came;
}

void DoorGuard::LetIn() {
  if (!leased_) return;
  // The door let in is heard letting go.
  Listen();
  file_.ReleaseLease();
  leased_ = false;
}

bool DoorGuard::StillWritten() {
  Hear();
  if (kind_ == Guard::kLease) {
    if (leased_ && !file_.LeaseBroken()) return false;
    if (leased_) file_.ReleaseLease();
    leased_ = file_.TakeReadLease() == Lease::kGranted;
    return !leased_;
  }
  const bool written = open_now_ > 0 || heard_.writes > 0;
  heard_ = {};
  return written;
}

bool DoorGuard::Quiet(std::chrono::milliseconds grace) {
  Listen();
  const auto until = std::chrono::steady_clock::now() + grace;
  for (;;) {
    const bool quiet = kind_ == Guard::kLease ? !StillWritten() : !DoorWrote();
    if (quiet) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    if (!wait_.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(until - now)))
      return false;
  }
}

}  // namespace qav
