#ifndef QAV_PROCESS_DIAGNOSTIC_H_
#define QAV_PROCESS_DIAGNOSTIC_H_

#include <string>
#include <string_view>

#include "files/file_system.h"
#include "files/run_time_error.h"

namespace qav {

/// What the sysop reads on standard error when a run stops with the run-time `error`: one
/// line naming the program, the operation, the whole Linux path and the cause, as "qavmaint:
/// cannot open /srv/bbs/qav/GARAGE.DAT: No such file or directory (DOS error 2)", from the
/// failed operation the error carries (or the code's meaning when it carries none). Access
/// denied adds who owns the file (or its directory) and who the run is: "(owned by bbs; this run
/// is nobody)". Then, for qavbull and qavmaint when the current directory holds none of the
/// suite's files, a line to run the program in the QAV directory. Each line ends with "\n".
std::string RunTimeErrorDiagnostic(std::string_view program, const RunTimeError& error,
                                   FileSystem& files);

/// True when the current directory holds one of the door's data files or QAV.CFG (in any case).
bool HoldsQavFiles(FileSystem& files);

}  // namespace qav

#endif  // QAV_PROCESS_DIAGNOSTIC_H_
