#ifndef QAV_CONFIG_CONFIG_PROGRAM_H_
#define QAV_CONFIG_CONFIG_PROGRAM_H_

#include <string>

#include "console/console.h"
#include "files/file_system.h"

namespace qav {

/// qavcfg from start to end: provisions the data files in the current directory, then looks for
/// an existing QAV.CFG and runs the set-up dialog or takes its leave. Keys typed at a terminal
/// that the screens cannot be drawn on (TypedBlind) get the set-up line by line on that terminal
/// instead (RunLineByLine). Returns the closing note for the sysop (see RunConfigurationDialog),
/// empty for none.
std::string RunConfigurationProgram(Console& console, FileSystem& files);

}  // namespace qav

#endif  // QAV_CONFIG_CONFIG_PROGRAM_H_
