/*
 * Keeps one string per process, built on first use; taking the reason leaves an empty string
 * behind.
 */
#include "files/failure_reason.h"

#include <utility>

namespace qav {

namespace {
std::string& Noted() {
  static std::string reason;
  return reason;
}
}  // namespace

void NoteFailureReason(std::string reason) { Noted() = std::move(reason); }

std::string TakeFailureReason() { return std::exchange(Noted(), {}); }

}  // namespace qav
