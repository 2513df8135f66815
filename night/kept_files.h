#ifndef QAV_MAINT_KEPT_FILES_H_
#define QAV_MAINT_KEPT_FILES_H_

// The files a night keeps beside the ad files: an ad file it replaced while a door still wrote
// to it, under a hidden name until every late ad is in the new file.

#include <optional>
#include <string_view>

#include "files/file_system.h"

namespace qav {

/// The kept old file of the ad file `name` as it stands; nullopt when there is none the night
/// could read.
std::optional<FileFacts> LookAtKeptOld(FileSystem& files, std::string_view name);

}  // namespace qav

#endif  // QAV_MAINT_KEPT_FILES_H_
