#include "process/program.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/host_console.h"
#include "files/run_time_error.h"
#include "files/write_all.h"

namespace qav {

namespace {

void WriteStandardOutput(const std::string& text) { WriteAll(STDOUT_FILENO, text); }

}  // namespace

int RunWithConsole(Console& console, FileSystem& files,
                   const std::function<void(Console&, FileSystem&)>& run) {
  try {
    run(console, files);
  } catch (const RunTimeError& error) {
    console.presenter().Finish(console.screen());
    WriteStandardOutput(RunTimeErrorMessage(error));
    return error.code;
  } catch (const ProgramExit& exit) {
    console.presenter().Finish(console.screen());
    return exit.code;
  }
  console.presenter().Finish(console.screen());
  return 0;
}

int RunProgram(const std::function<void(Console&, FileSystem&)>& run) {
  HostConsole host;
  return RunWithConsole(host.console(), HostFiles(), run);
}

}  // namespace qav
