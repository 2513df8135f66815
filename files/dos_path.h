#ifndef QAV_FILES_DOS_PATH_H_
#define QAV_FILES_DOS_PATH_H_

#include <optional>
#include <string>
#include <string_view>

#include "files/run_time_error.h"

namespace qav {

/// The host path for a DOS-style or Linux-style path: "\" and "/" both separate; a leading "X:"
/// names the drive whose root is $QAV_DRIVE_X; a leading separator starts at the current drive's
/// root (or "/" when the current directory lies under no mapped drive). Returns kOk, or
/// kPathNotFound for a drive that is not mapped.
DosError TranslatePath(std::string_view path, std::string* host_path);

/// The mapped drive letter that holds the current directory, if any.
std::optional<char> CurrentDrive();

/// The current directory of `drive` in DOS form without drive and leading "\" ("BBS\NODE1"),
/// empty for its root or when the current directory lies elsewhere.
std::string CurrentDirectoryOfDrive(char drive);

/// The full form in which a found file is named to the sysop: under a mapped drive the DOS form
/// "C:\BBS\QAV.CFG" in upper case; otherwise the absolute Linux path, case kept.
std::string FullFormOfFoundName(std::string_view found_name);

/// Removes "." steps and each ".." with the step before it, never above the root. `separator`
/// is "\" or "/"; the text before the first separator (a drive, or nothing) is kept as it is.
std::string NormalizeSteps(std::string_view path, char separator);

}  // namespace qav

#endif  // QAV_FILES_DOS_PATH_H_
