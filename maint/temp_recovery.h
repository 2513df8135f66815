#ifndef QAV_MAINT_TEMP_RECOVERY_H_
#define QAV_MAINT_TEMP_RECOVERY_H_

#include "console/console.h"
#include "files/file_system.h"

namespace qav {

/// Before the pass: a TEMP.DAT beside exactly one missing ad file is what a run stopped between
/// erasing that ad file and renaming TEMP.DAT left behind, the only copy of its ads; it becomes
/// that ad file again ("Renaming TEMP.DAT..." on the status line). With two or more ad files
/// missing nobody can tell whose ads it holds: the run stops with 2 before any file is changed,
/// the first missing file named as the pass would name it. With none missing TEMP.DAT is a
/// stale work copy, left for the pass to overwrite.
void RecoverTempFile(Console& console, FileSystem& files);

}  // namespace qav

#endif  // QAV_MAINT_TEMP_RECOVERY_H_
