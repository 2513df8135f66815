/*
 * Looks for a half-finished swap before the pass begins, by counting the ad files missing beside
 * TEMP.DAT, and either puts TEMP.DAT in the lone gap or stops the run.
 */
#include "maint/temp_recovery.h"

#include <string>

#include "data/category.h"
#include "files/record_file.h"
#include "files/run_time_error.h"
#include "maint/expiry_pass.h"
#include "maint/status_screen.h"

namespace qav {

void RecoverTempFile(Console& console, FileSystem& files) {
  if (files.Probe(kTempFileName) != FileKind::kFile) return;
  const Category* first_missing = nullptr;
  int missing = 0;
  for (const Category& category : CategoryTable) {
    if (files.Probe(category.AdFileName) != FileKind::kNone) continue;
    if (missing++ == 0) first_missing = &category;
  }
  if (missing == 0) return;
  std::string_view name = first_missing->AdFileName;
  ShowFileName(console, name);
  if (missing > 1) {
    ShowStatus(console, "Opening " + std::string(name) + "...");
    // Fail throws, so the rename below is never reached with several files missing.
    Fail(kFileNotFound);
  }
  ShowStatus(console, "Renaming TEMP.DAT...");
  RecordFile::Replace(files, kTempFileName, name);
}

}  // namespace qav
