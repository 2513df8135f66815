#ifndef QAV_MAINT_NIGHT_CHECK_H_
#define QAV_MAINT_NIGHT_CHECK_H_

#include <optional>
#include <string>

#include "console/console.h"
#include "files/file_system.h"

namespace qav {

/// A data file the night cannot work on, and the failure the night would have met opening it.
struct NightFileFailure {
  std::string name;
  FileStatus failure;
};

/// The first of the sixteen ad files, in table order, then STATS.DAT, that is not there as the
/// night needs it: present, a regular file, readable and writable (FileSystem::Examine), and
/// STATS.DAT holding its six bytes (else 100, the file ending inside a record). Nullopt when
/// all are fit. Opens nothing, changes nothing.
std::optional<NightFileFailure> FindUnfitNightFile(FileSystem& files);

/// Before the night changes anything: the first unfit file (FindUnfitNightFile) stops the run
/// with that failure's code while the screen names it ("Opening GARAGE.DAT..." on the status
/// line, the name on the file line), as the night would have stopped there, and no ad file is
/// aged. Otherwise nothing happens.
void CheckNightFiles(Console& console, FileSystem& files);

}  // namespace qav

#endif  // QAV_MAINT_NIGHT_CHECK_H_
