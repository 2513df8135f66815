#ifndef QAV_FILES_FAILURE_NOTE_H_
#define QAV_FILES_FAILURE_NOTE_H_

#include <optional>
#include <string>
#include <string_view>

#include "files/run_time_error.h"

namespace qav {

/// What the host said about a file operation that failed, in plain words, for the line that
/// tells the sysop why a run stopped: "cannot open /srv/bbs/qav/GARAGE.DAT: No such file or
/// directory".
struct FailureNote {
  /// What was being done: "open", "create", "read", "write", "sync", "close", "replace", ...
  std::string operation;
  /// The whole Linux path, or the name as given when it has none (a drive not mapped).
  std::string path;
  /// The system's own words for the cause, or the suite's where the refusal is its own.
  std::string cause;
  DosError code = kOk;
};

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
