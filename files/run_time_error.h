#ifndef QAV_FILES_RUN_TIME_ERROR_H_
#define QAV_FILES_RUN_TIME_ERROR_H_

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

namespace qav {

/// The DOS error numbers that end a run; the exit code of a failed run is one of them.
enum DosError : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotOpen = 103,
  kWriteProtected = 150,
  kDriveNotReady = 152,
  kGeneralFailure = 162,
};

/// What the host said about a file operation that failed, in plain words, for the line that
/// tells the sysop why a run stopped: "cannot open /srv/bbs/qav/GARAGE.DAT: No such file or
/// directory". The host's files note it (failure_note.h).
struct FailureNote {
  /// What was being done: "open", "create", "read", "write", "sync", "close", "replace", ...
  std::string operation;
  /// The whole Linux path, or the name as given when it has none (a drive not mapped).
  std::string path;
  /// The system's own words for the cause, or the suite's where the refusal is its own.
  std::string cause;
  DosError code = kOk;
};

/// Thrown by Fail: the run stops here with a DOS error code. `segment:offset` names the check site;
/// `note` is what the host said about the failure, when it said something.
struct RunTimeError {
  int code;
  std::uint16_t segment;
  std::uint16_t offset;
  std::optional<FailureNote> note = std::nullopt;
};

/// Thrown when the run ends early without an error message (Ctrl-Break: 255; a signal).
struct ProgramExit {
  int code;
};

/// Ends the run with the run-time error `code`, located at the caller's check site.
[[noreturn]] void Fail(DosError code, std::source_location where = std::source_location::current());

/// "Runtime error 002 at 1A2B:0033." followed by CR LF.
std::string RunTimeErrorMessage(const RunTimeError& error);

/// The DOS error code for a host errno value.
DosError DosErrorFromErrno(int error_number);

}  // namespace qav

#endif  // QAV_FILES_RUN_TIME_ERROR_H_
