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

/// What one file operation came to: kOk, or the DOS code of its failure and, where the host
/// could say why, what was being done, the whole Linux path and the cause in plain words, for
/// the line that tells the sysop why a run stopped: "cannot open /srv/bbs/qav/GARAGE.DAT: No
/// such file or directory". An open or a creation that goes through names its file's whole path,
/// for what the run may later have to say about it.
struct FileStatus {
  DosError code = kOk;
  /// What was being done: "open", "create", "read", "write", "sync", "close", "replace", ...
  std::string operation;
  /// The whole Linux path, or the name as given when it has none (a drive not mapped).
  std::string path;
  /// The system's own words for the cause, or the suite's where the refusal is its own.
  std::string cause;
  /// The cause already says whose entry it is (a link refused), so nothing adds the owners.
  bool owners_named = false;

  bool ok() const { return code == kOk; }
  /// Whether the host said why the operation failed.
  bool explained() const { return code != kOk && !operation.empty(); }
};

/// The one base of what the suite throws to end a run before its end: a run-time error, a
/// break or a signal, a refusal of what the run was given. `code` is the run's exit code. Any
/// other exception reaching the end of a run is a fault of the program itself.
struct RunEnd {
  int code = 0;
};

/// Thrown by Fail: the run stops here with a DOS error code. `segment:offset` names the check
/// site; `failure` is the file operation whose failure explains the code, as the host told it.
struct RunTimeError : RunEnd {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  std::optional<FileStatus> failure = std::nullopt;
};

/// Ends the run with the run-time error `code`, located at the caller's check site: a fault the
/// program's own checks found, with no word from the host.
[[noreturn]] void Fail(DosError code, std::source_location where = std::source_location::current());
/// Ends the run with the code of the failed operation `failure`, which explains it.
[[noreturn]] void Fail(const FileStatus& failure,
                       std::source_location where = std::source_location::current());
/// Ends the run with `code`, explained by the failed operation `cause` that led to it (a file
/// not open, 103, after its open or creation failed).
[[noreturn]] void Fail(DosError code, const FileStatus& cause,
                       std::source_location where = std::source_location::current());

/// "Runtime error 002 at 1A2B:0033." followed by CR LF.
std::string RunTimeErrorMessage(const RunTimeError& error);

/// The DOS error code for a host errno value.
DosError DosErrorFromErrno(int error_number);

}  // namespace qav

#endif  // QAV_FILES_RUN_TIME_ERROR_H_
