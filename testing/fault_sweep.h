#ifndef QAV_TESTING_FAULT_SWEEP_H_
#define QAV_TESTING_FAULT_SWEEP_H_

// The fault sweep of the programs' tests: a whole run once without a fault lists its file
// operations; then, on a fresh QAV directory each time, the same run once per operation with
// that operation failing, and the test checks what each failure left behind.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "files/file_system.h"
#include "files/run_time_error.h"
#include "process/program.h"
#include "testing/faulty_file_system.h"
#include "testing/test_support.h"

namespace qav::test {

using ProgramRun = std::function<void(Console&, FileSystem&)>;

/// The codes a sysop's machine can really give for an operation named as in FaultyFileSystem's
/// trace ("Open FORSALE.DAT", "Write"): a full disk where bytes go out, a full handle table or a
/// refusal where a file is opened or named, a failing drive anywhere.
inline std::vector<DosError> PlausibleCodes(std::string_view operation) {
  std::string_view kind = operation.substr(0, operation.find(' '));
  if (kind == "Open") return {kTooManyOpenFiles, kGeneralFailure, kAccessDenied};
  if (kind == "CreateNew" || kind == "CreateReplacing" || kind == "CreateReplacement")
    return {kAccessDenied, kTooManyOpenFiles};
  if (kind == "OpenStandardOutput") return {kTooManyOpenFiles};
  if (kind == "Read") return {kGeneralFailure, kDiskReadError};
  if (kind == "Write" || kind == "Append" || kind == "Sync" || kind == "Close")
    return {kDiskWriteError, kGeneralFailure};
  if (kind == "Examine") return {kGeneralFailure, kAccessDenied};
  if (kind == "PutInPlace") return {kAccessDenied, kGeneralFailure, kWriteProtected};
  return {kGeneralFailure};
}

/// The code operation number `n` fails with: its plausible codes in turn, so that operations of
/// one kind next to each other meet different ones.
inline DosError SweepCode(std::string_view operation, int n) {
  std::vector<DosError> codes = PlausibleCodes(operation);
  return codes[static_cast<std::size_t>(n) % codes.size()];
}

/// How a run under a fault ended: its exit code, what it wrote to standard output, the
/// operation that failed (empty when the run never got that far) and every operation it made.
struct FaultedRun {
  int exit_code = 0;
  std::string output;
  std::string failed;
  std::vector<std::string> trace;
};

/// Runs `run` as the program's main does (RunWithConsole) in the current directory, with file
/// operation `fail_at` (from 1; 0 for none) failing with `code`. Standard output is caught in a
/// file beside the current directory, so the QAV directory holds only what the run left.
inline FaultedRun RunUnderFault(Console& console, FileSystem& real, int fail_at, DosError code,
                                const ProgramRun& run) {
  namespace fs = std::filesystem;
  FaultyFileSystem files(real, fail_at, code);
  const fs::path here = fs::current_path();
  const fs::path out = here.parent_path() / (here.filename().string() + ".out");
  FaultedRun result;
  {
    CapturedStdout captured(out);
    result.exit_code = RunWithConsole(console, files, run);
    result.output = captured.Take();
  }
  fs::remove(out);
  result.failed = files.failed();
  result.trace = files.trace();
  return result;
}

/// Whether `output` is exactly the run-time error message of `code`: "Runtime error 101 at
/// 1A2B:0033." and CR LF, four upper-case hexadecimal digits on each side of the colon.
inline ::testing::AssertionResult IsRunTimeErrorMessage(std::string_view output, int code) {
  char text[32];
  std::snprintf(text, sizeof text, "Runtime error %03d at ", code);
  const std::string_view prefix = text;
  auto fails = [&] { return ::testing::AssertionFailure() << "output: \"" << output << "\""; };
  if (output.size() != prefix.size() + 12 || output.substr(0, prefix.size()) != prefix)
    return fails();
  const std::string_view place = output.substr(prefix.size(), 9);
  for (std::size_t i = 0; i < place.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(place[i]);
    const bool hex = std::isdigit(c) || (c >= 'A' && c <= 'F');
    if (i == 4 ? c != ':' : !hex) return fails();
  }
  if (output.substr(prefix.size() + 9) != ".\r\n") return fails();
  return ::testing::AssertionSuccess();
}

/// Calls `at(n, code)` for every operation n of `clean_trace` (the operations of a complete
/// run), each call traced with the operation's number, name and the code it fails with.
inline void ForEveryOperation(const std::vector<std::string>& clean_trace,
                              const std::function<void(int n, DosError code)>& at) {
  const int count = static_cast<int>(clean_trace.size());
  for (int n = 1; n <= count; ++n) {
    const std::string& operation = clean_trace[static_cast<std::size_t>(n - 1)];
    const DosError code = SweepCode(operation, n);
    SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(count) + ", " +
                 operation + ", fails with " + std::to_string(code));
    at(n, code);
  }
}

}  // namespace qav::test

#endif  // QAV_TESTING_FAULT_SWEEP_H_
