#include "process/program.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <string>

#include "console/host_console.h"
#include "files/run_time_error.h"
#include "files/write_all.h"
#include "process/command_line.h"
#include "process/diagnostic.h"
#include "process/directory_lock.h"
#include "process/directory_owner.h"
#include "process/signals.h"

namespace qav {

namespace {

void WriteStandardOutput(const std::string& text) { WriteAll(STDOUT_FILENO, text); }

// A run that could not become the directory's owner touches nothing; sysexits' "no permission".
constexpr int kCannotTakeOnOwner = 77;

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

int RunOnHost(const ProgramInfo& program, int argc, const char* const* argv,
              const std::function<void(Console&, FileSystem&)>& run,
              const std::string* closing_note) {
  if (std::optional<int> answered = AnswerCommandLine(program, argc, argv)) return *answered;
  // Root's cron job must do no more in the QAV directory than the BBS's user could: nothing
  // that user plants there may lead root's run to a file the user could not touch.
  if (std::string refused = TakeOnDirectoryOwner(); !refused.empty()) {
    WriteStandardError(std::string(program.name) + ": " + refused);
    return kCannotTakeOnOwner;
  }
  // Before the console and the first file: a second run in the same QAV directory stops here,
  // its screen and every file untouched.
  DirectoryLock lock;
  bool taken = lock.Take();
  if (!lock.message().empty())
    WriteStandardError(std::string(program.name) + ": " + lock.message());
  if (!taken) return kExitDirectoryInUse;
  InstallSignalHandlers();  // before the terminal is changed, so every way out restores it
  HostConsole host(program.reads_keys);
  int code = RunWithConsole(host.console(), HostFiles(), run, program.name, closing_note);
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
