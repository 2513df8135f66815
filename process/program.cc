#include "process/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "console/headless_presenter.h"
#include "console/host_console.h"
#include "files/run_time_error.h"
#include "files/write_all.h"
#include "process/command_line.h"
#include "process/diagnostic.h"
#include "process/root_run.h"
#include "process/run_lock.h"
#include "process/signals.h"

namespace qav {

namespace {

void WriteStandardOutput(const std::string& text) { WriteAll(STDOUT_FILENO, text); }

// Lines for the sysop; what came from an answer file or a path must not act on the terminal.
void WriteStandardError(std::string_view text) {
  std::string lines = Printable(text, /*keep_line_ends=*/true);
  if (lines.empty() || lines.back() != '\n') lines += '\n';
  WriteAll(STDERR_FILENO, lines);
}

std::string InternalFaultLine(std::string_view program, std::string_view what) {
  std::string name = program.empty() ? std::string("qav") : std::string(program);
  return name + ": stopped by a fault of the program itself: " + std::string(what);
}

// What an exception that is none of the suite's own says of itself.
std::string WhatHappened(const std::exception_ptr& caught) {
  try {
    std::rethrow_exception(caught);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an unknown exception";
  }
}

/// The line for a sysop whose terminal was too small for the screens.
std::string SmallTerminalNote(std::string_view name, TerminalSize size) {
  return std::string(name) + ": the terminal was " + std::to_string(size.columns) + " x " +
         std::to_string(size.rows) + ", smaller than the screens' " +
         std::to_string(Screen::kColumns) + " x " + std::to_string(Screen::kRows) +
         ": part of them was not shown";
}

}  // namespace

int RunWithConsole(Console& console, FileSystem& files,
                   const std::function<void(Console&, FileSystem&)>& run, std::string_view program,
                   const std::string* closing_note) {
  Presenter& presenter = console.presenter();
  try {
    run(console, files);
  } catch (const RunTimeError& error) {
    presenter.Finish(console.screen());
    WriteStandardOutput(RunTimeErrorMessage(error));
    if (!program.empty()) {
      std::string diagnostic = RunTimeErrorDiagnostic(program, error, files);
      presenter.MakeRoomForMessage();
      WriteStandardError(diagnostic);
    }
    return error.code;
  } catch (const RunRefused& refused) {
    presenter.Finish(console.screen());
    presenter.MakeRoomForMessage();
    WriteStandardError(refused.message);
    return refused.code;
  } catch (const RunEnd& end) {  // a break, or an end a signal asked for: no word of its own
    presenter.Finish(console.screen());
    return end.code;
  } catch (...) {
    std::string what = WhatHappened(std::current_exception());
    presenter.Finish(console.screen());
    presenter.MakeRoomForMessage();
    WriteStandardError(InternalFaultLine(program, what));
    return kInternalFaultExit;
  }
  presenter.Finish(console.screen());
  if (closing_note != nullptr && !closing_note->empty()) {
    presenter.MakeRoomForMessage();
    WriteStandardError(*closing_note);
  }
  return 0;
}

namespace {

using RunWithOptions = std::function<void(Console&, FileSystem&, const CommandLine&)>;

// QAV_NO_LOCK=1: the sysop runs without the lock on purpose (a second copy of the door's files
// on a file system that takes no lock at all).
bool LockedOut() {
  const char* value = std::getenv("QAV_NO_LOCK");
  return value != nullptr && std::string_view(value) == "1";
}

// A run that only looks draws nothing: its report is plain text on standard output, for a
// terminal as for a pipe, and a run-time error follows it as in any headless run.
int RunHeadless(const ProgramInfo& program, const CommandLine& line, const RunWithOptions& run,
                const std::string* closing_note) {
  HeadlessPresenter presenter(STDOUT_FILENO);
  StreamKeyboard keyboard(STDIN_FILENO);
  HostClock clock;
  HostSpeaker speaker(-1, false, clock);
  Console console(presenter, keyboard, clock, speaker);
  auto with_line = [&](Console& c, FileSystem& f) { run(c, f, line); };
  return RunWithConsole(console, HostFiles(), with_line, program.name, closing_note);
}

int RunOnHost(const ProgramInfo& program, int argc, const char* const* argv,
              const RunWithOptions& run, const std::string* closing_note) {
  CommandLine line;
  if (std::optional<int> answered = AnswerCommandLine(program, argc, argv, &line)) return *answered;
  // Before the wait for the lock and the terminal: every way out ends at once and restores it.
  InstallSignalHandlers();
  const std::string name(program.name);
  // Root's cron job must do no more with the door's files than the user who controls them: the
  // user the run acts as is decided here, once, and handed to what depends on it.
  RunUserOutcome as{geteuid(), ""};
  if (!program.judges_root_run_itself) {
    as = ActAsTheInputsUser(HostFiles(), program.writes_bulletins, as.user);
    if (!as.refusal.empty()) {
      WriteStandardError(name + ": " + as.refusal);
      return kExitNoPermission;
    }
    HostFilesActAs(as.user);
  }
  // Before the console and the first file: a second run in the same QAV directory stops here,
  // or waits, its screen and every file untouched. A run that only looks shares the lock with
  // other lookers, never with a run that changes the directory.
  RunLock lock(as.user, {}, &HostCaseBlindNames());
  if (!LockedOut() && !program.takes_no_lock) {
    const LockMode mode = line.only_looks ? LockMode::kShared : LockMode::kExclusive;
    if (int code = lock.Take(mode, line.wait_seconds); code != 0) {
      if (!lock.message().empty()) WriteStandardError(name + ": " + lock.message());
      return code;
    }
  }
  if (line.only_looks || program.takes_no_lock)
    return RunHeadless(program, line, run, closing_note);
  HostConsole host(program.reads_keys);
  auto with_line = [&](Console& c, FileSystem& f) { run(c, f, line); };
  int code = RunWithConsole(host.console(), HostFiles(), with_line, program.name, closing_note);
  // The terminal is handed back by now: the line goes below whatever the run left standing.
  if (std::optional<TerminalSize> clipped = host.ClippedTerminal()) {
    host.console().presenter().MakeRoomForMessage();
    WriteStandardError(SmallTerminalNote(program.name, *clipped));
  }
  return code;
}

}  // namespace

int RunProgram(const ProgramInfo& program, int argc, const char* const* argv,
               const std::function<void(Console&, FileSystem&)>& run,
               const std::string* closing_note) {
  return RunProgram(
      program, argc, argv, [&](Console& c, FileSystem& f, const CommandLine&) { run(c, f); },
      closing_note);
}

int RunProgram(const ProgramInfo& program, int argc, const char* const* argv,
               const RunWithOptions& run, const std::string* closing_note) {
  // What fails before the console is set up (or in setting it up) ends the same way as a fault
  // inside the run; a console made meanwhile has handed the terminal back on the way out.
  try {
    return RunOnHost(program, argc, argv, run, closing_note);
  } catch (...) {
    std::string what = WhatHappened(std::current_exception());
    WriteStandardError(InternalFaultLine(program.name, what));
    return kInternalFaultExit;
  }
}

}  // namespace qav
