#ifndef QAV_MAINT_EXPIRY_PASS_H_
#define QAV_MAINT_EXPIRY_PASS_H_

#include <string>
#include <vector>

#include "console/console.h"
#include "files/file_system.h"
#include "maint/ad_file_night.h"

namespace qav {

/// Ages the ad files `names`, in table order, by one day each (AgeAdFile): an ad whose DaysLeft
/// drops to 0 or below is left out and comes off LiveAdCount; ads the door appends meanwhile
/// are kept as the door wrote them. A file another process holds open for writing is left for
/// after the others, then waited for while the night's allowance lasts. The record is written
/// once more at the end, every file's drops settled, and the status line says the night is
/// completed. Returns, as lines for standard error, the files still held when the wait ran out
/// (nothing of them changed: the next run ages them) and the doors still writing to a file the
/// night replaced; none when all went well. A failing file operation ends the run with its DOS
/// code while the status line names the failing step.
std::vector<std::string> RunExpiryPass(Night& night, const std::vector<std::string>& names);

/// Every ad file aged once more, as above, with the record in the current directory read and
/// written, waiting for held files as long as a night does by default: a night's pass without
/// the checks before it. Files still held end the run with 75, the lines on standard error.
void RunExpiryPass(Console& console, FileSystem& files);

}  // namespace qav

#endif  // QAV_MAINT_EXPIRY_PASS_H_
