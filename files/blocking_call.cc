#include "files/blocking_call.h"

#include <atomic>

namespace qav {

namespace {

std::atomic<int> depth{0};
std::atomic<int> asked_code{0};
std::atomic<void (*)(int)> end_at_once{nullptr};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<void (*)(int)>::is_always_lock_free);

void EndIfAsked() {
  int code = asked_code.load();
  void (*end)(int) = end_at_once.load();
  if (code != 0 && end != nullptr) end(code);
}

}  // namespace

void SetBlockingCallEnd(void (*end)(int code)) { end_at_once.store(end); }

BlockingCall::BlockingCall() {
  depth.fetch_add(1);
  // An end asked for just before the mark was set finds no one in the call: it is acted on here.
  EndIfAsked();
}

BlockingCall::~BlockingCall() { depth.fetch_sub(1); }

void EndBlockingCall(int code) {
  int none = 0;
  asked_code.compare_exchange_strong(none, code);
  if (depth.load() > 0) EndIfAsked();
}

bool InBlockingCall() { return depth.load() > 0; }

void ResetBlockingCallEnd() { asked_code.store(0); }

}  // namespace qav
