#include "files/failure_note.h"

#include <utility>

namespace qav {

namespace {
std::optional<FailureNote> latest;
}  // namespace

void NoteFailure(FailureNote note) { latest = std::move(note); }

void ClearFailureNote() { latest.reset(); }

std::optional<FailureNote> FailureNoteFor(DosError code) {
  if (!latest) return std::nullopt;
  if (latest->code == code) return latest;
  // A file that is not open is explained by the open or creation that failed just before.
  bool opening = latest->operation == "open" || latest->operation == "create";
  if (code == kFileNotOpen && opening) return latest;
  return std::nullopt;
}

}  // namespace qav
