#include "process/program.h"

#include <unistd.h>

#include <cerrno>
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

}  // namespace

int RunWithConsole(Console& console, FileSystem& files,
                   const std::function<void(Console&, FileSystem&)>& run,
                   std::string_view program) {
  try {
    run(console, files);
  } catch (const RunTimeError& error) {
    console.presenter().Finish(console.screen());
    WriteStandardOutput(RunTimeErrorMessage(error));
    if (!program.empty()) {
      std::string diagnostic = RunTimeErrorDiagnostic(program, error, files);
      console.presenter().MakeRoomForMessage();
      WriteStandardError(diagnostic);
    }
    return error.code;
  } catch (const ProgramExit& exit) {
    console.presenter().Finish(console.screen());
    return exit.code;
  } catch (const RunRefused& refused) {
    console.presenter().Finish(console.screen());
    console.presenter().MakeRoomForMessage();
    WriteStandardError(refused.message);
    return refused.code;
  }
  console.presenter().Finish(console.screen());
  return 0;
}

int RunProgram(const ProgramInfo& program, int argc, const char* const* argv,
               const std::function<void(Console&, FileSystem&)>& run) {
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
  return RunWithConsole(host.console(), HostFiles(), run, program.name);
}

}  // namespace qav
