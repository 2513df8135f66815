#ifndef QAV_PROCESS_PROGRAM_H_
#define QAV_PROCESS_PROGRAM_H_

#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "files/file_system.h"
#include "files/run_time_error.h"
#include "process/command_line.h"

namespace qav {

/// The exit code of a scripted answer that the set-up cannot take as given.
inline constexpr int kRefusedAnswerExit = 65;

/// The exit code of a run ended by a fault of the program itself: an exception that is none of
/// the suite's own (sysexits' "internal software error").
inline constexpr int kInternalFaultExit = 70;

/// Thrown to end the run because what it was given cannot be used: no run-time error message,
/// `message` (one line, without its line end) on standard error, exit `code`.
struct RunRefused : RunEnd {
  std::string message;
};

/// Runs one of the suite's programs on the host: answers its command line first (see
/// AnswerCommandLine; nothing else is touched then); a root run then acts as the user who
/// controls its inputs (root_run.h), or stops with 77 when several do; the QAV directory is
/// locked for the whole run (run_lock.h; waiting with --wait, not at all with QAV_NO_LOCK=1);
/// sets up the console (a terminal presenter when a usable terminal shows the screen, the
/// headless one otherwise), calls `run`, leaves the final screen standing and returns the exit
/// code: 0 after a complete run, the DOS code after a run-time error (its message written to
/// standard output), 255 after Ctrl-Break, 75 when another process holds the directory or no
/// lock can be had, 77 for a lock file not this user's (nothing touched, the holder or the
/// cause named on standard error). After a complete run, what `run` left in `*closing_note`
/// (lines for the sysop, if any) is written on standard error below the screen. A terminal
/// smaller than the screen gets a line on standard error at the end, once the terminal is
/// handed back, saying its size.
int RunProgram(const ProgramInfo& program, int argc, const char* const* argv,
               const std::function<void(Console&, FileSystem&)>& run,
               const std::string* closing_note = nullptr);

/// As RunProgram, for a program with options of its own: `run` is also given what the command
/// line asked for. An option that only looks (ProgramOption::only_looks) has the directory
/// locked shared and the run headless whatever standard output is, so what it reports there
/// is plain text. A program that takes no lock (ProgramInfo::takes_no_lock) runs headless
/// without one; one that judges a root run itself (ProgramInfo::judges_root_run_itself) is left
/// the process's user.
int RunProgram(const ProgramInfo& program, int argc, const char* const* argv,
               const std::function<void(Console&, FileSystem&, const CommandLine&)>& run,
               const std::string* closing_note = nullptr);

/// The exit code for the way a run ended, with the console finished and any run-time error
/// message written to standard output; `run` is called at once. Given the `program`'s name, a
/// run-time error is also told in plain words on standard error (RunTimeErrorDiagnostic), below
/// the standing screen, as is a complete run's `*closing_note` when it holds any. The seam of
/// RunProgram, for tests that run a program with their own console and files.
int RunWithConsole(Console& console, FileSystem& files,
                   const std::function<void(Console&, FileSystem&)>& run,
                   std::string_view program = {}, const std::string* closing_note = nullptr);

}  // namespace qav

#endif  // QAV_PROCESS_PROGRAM_H_
