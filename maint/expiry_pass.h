#ifndef QAV_MAINT_EXPIRY_PASS_H_
#define QAV_MAINT_EXPIRY_PASS_H_

#include <cstddef>
#include <string_view>

#include "console/console.h"
#include "files/file_system.h"

namespace qav {

/// The work file each ad file is rewritten through.
inline constexpr std::string_view kTempFileName = "TEMP.DAT";

/// Ads are read and written this many at a time, whatever the size of the file.
inline constexpr std::size_t kAdBlockRecords = 256;

/// Ages every ad of the sixteen ad files, in table order, by one day. An ad whose DaysLeft
/// drops to 0 or below is left out; ads the door appends meanwhile are kept as the door wrote
/// them. Each ad file is written anew to TEMP.DAT (made afresh, never through a link), put on the
/// disk and renamed over the ad file in one atomic step, so a run stopped at any moment leaves
/// every ad file either as it was or as it is after the night; right after each rename that
/// file's drops come off LiveAdCount in STATS.DAT, which is not opened on a night when nothing
/// expires. A failing file operation ends the run with its DOS code while the status line names
/// the failing step.
void RunExpiryPass(Console& console, FileSystem& files);

}  // namespace qav

#endif  // QAV_MAINT_EXPIRY_PASS_H_
