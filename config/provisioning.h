#ifndef QAV_CONFIG_PROVISIONING_H_
#define QAV_CONFIG_PROVISIONING_H_

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "files/file_system.h"

namespace qav {

inline constexpr int kDataFileCount = 18;

/// The eighteen data files in the order they are provisioned: the ad files in creation order,
/// then MESSAGES.DAT, then STATS.DAT.
std::array<std::string_view, kDataFileCount> DataFileList();

/// What provisioning says before its report lines and after them.
inline constexpr std::string_view kProvisioningHeader = "Creating QAV Files...Just A Moment...";
inline constexpr std::string_view kProvisioningDone = "All Done!";

/// The files' work of ProvisionDataFiles, its report lines ("FORSALE.DAT Created!") given to
/// `report` one by one, with the same failures.
void ProvisionEachDataFile(FileSystem& files,
                           const std::function<void(const std::string& line)>& report);

/// Makes sure the door's data files exist in the current directory, one report line each on a
/// cleared screen: a file that opens read-write is "Was Found!" and left untouched, except a
/// STATS.DAT shorter than its record, which is completed with zero bytes; a missing one is
/// created empty ("Created!"), STATS.DAT with one zero StatsRecord. A file that exists but
/// cannot be opened is never touched and gets no line, as does one that cannot be created.
/// STATS.DAT that is there but cannot be opened ends the run with the open's code; one that
/// cannot be created, with 103 (4 when no handle was left); its record not written, with 101; a
/// file that fails to close after its open test or creation, with the close's code. Ends with "All
/// Done!" and a 2-second pause.
void ProvisionDataFiles(Console& console, FileSystem& files);

}  // namespace qav

#endif  // QAV_CONFIG_PROVISIONING_H_
