#include "maint/night_wait.h"

#include <thread>

namespace qav {

namespace {

// Short enough that a door's lock or lease let go is taken up at once, long enough that the
// looks cost the machine nothing.
constexpr auto kLook = std::chrono::milliseconds(2);

}  // namespace

bool NightWait::Spent() const {
  return started_ && std::chrono::steady_clock::now() - *started_ >= allowance_;
}

bool NightWait::Pause() {
  if (!started_) started_ = std::chrono::steady_clock::now();
  if (Spent()) return false;
  // An empty write is where the console hears a Ctrl-C or an exit asked for.
  console_.WriteText("");
  std::this_thread::sleep_for(kLook);
  console_.WriteText("");
  return true;
}

}  // namespace qav
