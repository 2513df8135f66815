/*
 * Counts what inotify reports on watched files and blocks in ppoll until something happens.
 * ReadNotices alone empties the kernel's queue, adding to the counts in `heard_` under each
 * notice's watch id; Take and Remove call it first, and Take hands the counts over and zeroes
 * them. Wait only sees that the queue is readable and leaves it unread, so after kHeard the caller
 * has to Take before waiting again, or the next Wait returns at once.
 */
#include "files/door_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "files/lease.h"

namespace qav {

namespace {

constexpr std::uint32_t kHeard = IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;

timespec Left(std::chrono::steady_clock::time_point until) {
  auto left = until - std::chrono::steady_clock::now();
  // A deadline already past becomes zero, since ppoll refuses a negative time; 2.5 s left becomes
  // 2 s and 500000000 ns.
  if (left < std::chrono::steady_clock::duration::zero()) left = {};
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
  return {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

}  // namespace

DoorActivity& DoorActivity::operator+=(const DoorActivity& more) {
  opens += more.opens;
  writes += more.writes;
  closes_written += more.closes_written;
  closes_read += more.closes_read;
  ended = ended || more.ended;
  return *this;
}

int DoorWatch::Add(int fd, int* error) {
  if (!fd_ && error_ == 0) {
    fd_ = UniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_) error_ = errno;
  }
  *error = error_;
  if (!fd_) return -1;
  // Through the descriptor, not the name: the file the night opened, whatever is renamed over
  // its name meanwhile.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int id = inotify_add_watch(fd_.get(), self.c_str(), kHeard);
  if (id < 0) {
    *error = errno;
    return -1;
  }
  // The kernel gives a file already watched its old id; try_emplace then keeps the counts gathered
  // so far, and one Remove ends the watch for both Adds.
  heard_.try_emplace(id);
  return id;
}

void DoorWatch::Remove(int id) {
  ReadNotices();
  if (heard_.erase(id) > 0) inotify_rm_watch(fd_.get(), id);
}

DoorActivity DoorWatch::Take(int id) {
  ReadNotices();
  auto found = heard_.find(id);
  if (found == heard_.end()) return {};
  DoorActivity taken = found->second;
  found->second = {};
  return taken;
}

void DoorWatch::ReadNotices() {
  if (!fd_) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t got = read(fd_.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // Stepping on before the look-up lets `continue` pass over a notice whose id was removed.
      at += sizeof(inotify_event) + event->len;
      auto found = heard_.find(event->wd);
      if (found == heard_.end()) continue;
      DoorActivity& heard = found->second;
      heard.opens += (event->mask & IN_OPEN) != 0;
      heard.writes += (event->mask & IN_MODIFY) != 0;
      heard.closes_written += (event->mask & IN_CLOSE_WRITE) != 0;
      heard.closes_read += (event->mask & IN_CLOSE_NOWRITE) != 0;
      heard.ended = heard.ended || (event->mask & IN_IGNORED) != 0;
    }
  }
}

Woken DoorWatch::Wait(std::chrono::steady_clock::time_point until, std::span<const int> also) {
  std::vector<pollfd> fds;
  if (fd_) fds.push_back({fd_.get(), POLLIN, 0});
  for (int fd : also) fds.push_back({fd, POLLIN, 0});
  // The lease-break signals are let through here alone: one that came since the last wait
  // ends this one at once.
  sigset_t during;
  // With a null set this only reads the present mask; ppoll puts the altered copy in force for the
  // wait alone, with no gap for a signal to slip through.
  pthread_sigmask(SIG_SETMASK, nullptr, &during);
  sigdelset(&during, LeaseBreakSignal());
  sigdelset(&during, SIGIO);
  const timespec left = Left(until);
  int ready = ppoll(fds.data(), fds.size(), &left, &during);
  if (ready < 0) return errno == EINTR ? Woken::kSignal : Woken::kTimeUp;
  if (ready == 0) return Woken::kTimeUp;
  if (fd_ && (fds[0].revents & POLLIN) != 0) return Woken::kHeard;
  return Woken::kAlso;
}

}  // namespace qav
