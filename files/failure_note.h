#ifndef QAV_FILES_FAILURE_NOTE_H_
#define QAV_FILES_FAILURE_NOTE_H_

#include <optional>

#include "files/run_time_error.h"

namespace qav {

/// The host's files note each failure here and clear the note at the start of every operation
/// but Probe, so the note only ever tells of the latest one; Fail takes it into the run-time
/// error it throws. One note per process, as a run is.
void NoteFailure(FailureNote note);
void ClearFailureNote();

/// The note that explains a run-time error of `code`: the latest operation's, when it failed
/// with that code, or when `code` is kFileNotOpen and it was an open or a creation (the file
/// that could not be opened or made). Nullopt otherwise.
std::optional<FailureNote> FailureNoteFor(DosError code);

}  // namespace qav

#endif  // QAV_FILES_FAILURE_NOTE_H_
