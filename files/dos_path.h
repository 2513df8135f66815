#ifndef QAV_FILES_DOS_PATH_H_
#define QAV_FILES_DOS_PATH_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "files/run_time_error.h"

namespace qav {

/// Where each DOS drive lies on the host and where the run stands. Read once when a run starts,
/// so that a path means the same thing from the first file the run opens to the last.
struct DriveMap {
  /// The host root of each drive A to Z as written, without a trailing separator ("/" stays
  /// "/"); empty for a drive that is not mapped. Paths on a drive lie under it, so the walk of
  /// each path checks every link in the root too.
  std::array<std::string, 26> roots;
  /// The same roots with their links resolved, as the current directory comes: only to tell
  /// which drive holds the current directory.
  std::array<std::string, 26> resolved_roots;
  /// The host's current directory, absolute.
  std::string current_directory = "/";

  /// The drives from $QAV_DRIVE_A to $QAV_DRIVE_Z and the current directory.
  static DriveMap FromEnvironment();
  /// Maps `drive` (either case) at the host directory `root`, taken as written; `resolved` is
  /// the same root with its links resolved (empty: `root` has none).
  void Map(char drive, std::string root, std::string resolved = "");
  /// The host root of `drive`, or nullopt when it is not mapped.
  std::optional<std::string> Root(char drive) const;
  /// The root of `drive` with its links resolved, or nullopt when it is not mapped.
  std::optional<std::string> ResolvedRoot(char drive) const;
};

/// The host path for a DOS-style or Linux-style path: "\" and "/" both separate; a leading "X:"
/// names the drive whose root is mapped as X; a leading separator starts at the current drive's
/// root (or "/" when the current directory lies under no mapped drive). Returns kOk, or
/// kPathNotFound for a drive that is not mapped.
DosError TranslatePath(const DriveMap& drives, std::string_view path, std::string* host_path);

/// The mapped drive letter that holds the current directory, if any.
std::optional<char> CurrentDrive(const DriveMap& drives);

/// The current directory of `drive` in DOS form without drive and leading "\" ("BBS\NODE1"),
/// empty for its root or when the current directory lies elsewhere.
std::string CurrentDirectoryOfDrive(const DriveMap& drives, char drive);

/// The full form in which a found file is named to the sysop: under a mapped drive the DOS form
/// "C:\BBS\QAV.CFG" in upper case; otherwise the absolute Linux path, case kept.
std::string FullFormOfFoundName(const DriveMap& drives, std::string_view found_name);

/// Removes "." steps and each ".." with the step before it, never above the root. `separator`
/// is "\" or "/"; the text before the first separator (a drive, or nothing) is kept as it is.
std::string NormalizeSteps(std::string_view path, char separator);

}  // namespace qav

#endif  // QAV_FILES_DOS_PATH_H_
