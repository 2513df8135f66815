#ifndef QAV_CONSOLE_PROGRAM_EXIT_H_
#define QAV_CONSOLE_PROGRAM_EXIT_H_

#include "files/run_time_error.h"

namespace qav {

/// Thrown by the console when the run ends early without an error message: Ctrl-Break (255),
/// or the exit code a signal asked for.
struct ProgramExit : RunEnd {};

}  // namespace qav

#endif  // QAV_CONSOLE_PROGRAM_EXIT_H_
