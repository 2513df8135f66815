#ifndef QAV_MAINT_LEFTOVER_TEMP_H_
#define QAV_MAINT_LEFTOVER_TEMP_H_

#include "console/console.h"
#include "files/file_system.h"

namespace qav {

/// Before the pass: a TEMP.DAT beside a missing ad file may hold that file's ads from a night
/// cut short, and nobody can tell whose ads it holds. The run then stops with 2 before any file
/// is changed, the first missing file named as the pass would name it ("Opening FLEA.DAT..."),
/// TEMP.DAT kept for the sysop and a note saying so. Otherwise nothing happens here: the pass
/// makes TEMP.DAT afresh, and a missing ad file stops it at that file.
void CheckLeftoverTemp(Console& console, FileSystem& files);

}  // namespace qav

#endif  // QAV_MAINT_LEFTOVER_TEMP_H_
