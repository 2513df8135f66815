#ifndef QAV_PROCESS_PROGRAM_H_
#define QAV_PROCESS_PROGRAM_H_

#include <functional>

#include "console/console.h"
#include "files/file_system.h"

namespace qav {

/// Runs one of the suite's programs on the host: a root run first takes on the QAV directory's
/// owner, then the current directory (the QAV directory) is locked for the whole run; sets up
/// the console (a terminal presenter when standard output is a terminal, the headless one
/// otherwise), calls `run`, leaves the final screen standing and returns the exit code: 0 after
/// a complete run, the DOS code after a run-time error (its message written to standard
/// output), 255 after Ctrl-Break, 75 when another process holds the directory (nothing
/// touched, the holder named on standard error).
int RunProgram(const std::function<void(Console&, FileSystem&)>& run);

/// The exit code for the way a run ended, with the console finished and any run-time error
/// message written to standard output; `run` is called at once. The seam of RunProgram, for
/// tests that run a program with their own console and files.
int RunWithConsole(Console& console, FileSystem& files,
                   const std::function<void(Console&, FileSystem&)>& run);

}  // namespace qav

#endif  // QAV_PROCESS_PROGRAM_H_
