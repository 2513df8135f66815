#include "process/program.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/host_console.h"
#include "files/run_time_error.h"

namespace qav {

namespace {

void WriteStandardOutput(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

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
