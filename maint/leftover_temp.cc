#include "maint/leftover_temp.h"

#include <filesystem>
#include <string>

#include "data/category.h"
#include "files/run_time_error.h"
#include "maint/expiry_pass.h"
#include "maint/status_screen.h"

namespace qav {

void CheckLeftoverTemp(Console& console, FileSystem& files) {
  // The ad files first: found under their own names, they leave nothing to ask of TEMP.DAT.
  for (const Category& category : kCategoryTable) {
    std::string name(category.AdFileName);
    if (files.Probe(name) != FileKind::kNone) continue;
    if (files.Probe(kTempFileName) == FileKind::kNone) return;
    ShowFileName(console, name);
    ShowStatus(console, "Opening " + name + "...");
    const std::filesystem::path here = files.Drives().current_directory;
    Fail(FileStatus{kFileNotFound, "open", (here / name).string(),
                    "it is missing and TEMP.DAT is kept: it may hold the ads of " + name +
                        " from an interrupted night"});
  }
}

}  // namespace qav
