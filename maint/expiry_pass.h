#ifndef QAV_MAINT_EXPIRY_PASS_H_
#define QAV_MAINT_EXPIRY_PASS_H_

#include <string>
#include <vector>

#include "maint/ad_file_night.h"

namespace qav {

/// Ages the ad files `names`, in table order, by one day each (AgeAdFile): an ad whose DaysLeft
/// drops to 0 or below is left out and its drop owed to LiveAdCount; ads the door appends
/// meanwhile are kept as the door wrote them. A file another process holds open for writing is
/// left for after the others, then waited for while the night's allowance lasts. LiveAdCount
/// takes the drops once the files are in place (LowerLiveAdCount), again after the held files,
/// the record is written once more, and the status line says the night is completed. Returns,
/// as lines for standard error, the files still held when the wait ran out (nothing of them
/// changed: the next run ages them) and a door's lock on STATS.DAT that outlasted the wait
/// (the next run takes the drops); none when all went well. A failing file operation ends the
/// run with its DOS code while the status line names the failing step.
std::vector<std::string> RunExpiryPass(Night& night, const std::vector<std::string>& names);

}  // namespace qav

#endif  // QAV_MAINT_EXPIRY_PASS_H_
