#include "process/diagnostic.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "data/category.h"
#include "data/config_file.h"
#include "data/records.h"
#include "files/user_name.h"

namespace qav {

namespace {

// The meaning of a code when the host said nothing of it (a fault of the program's own checks).
std::string_view Meaning(DosError code) {
  switch (code) {
    case kFileNotFound:
      return "a file was not found";
    case kPathNotFound:
      return "a directory was not found";
    case kTooManyOpenFiles:
      return "too many open files";
    case kAccessDenied:
      return "access denied";
    case kDiskReadError:
      return "disk read error: a file ends inside a record";
    case kDiskWriteError:
      return "disk write error: the disk is full";
    case kFileNotOpen:
      return "a file was not open";
    case kWriteProtected:
      return "the disk is write-protected";
    case kDriveNotReady:
      return "the drive is not ready";
    default:
      return "general failure of a disk";
  }
}

// Who may do what to `path` when access to it was denied: its owner (and its directory's, when
// that is another user, or the directory's alone when the file is not there) and the user this
// run is, so the sysop sees at once whether the run had the wrong user or the file the wrong
// owner: "owned by bbs; this run is nobody".
std::string OwnersAndRunUser(const std::string& path, uid_t run_user) {
  namespace fs = std::filesystem;
  struct stat file {};
  struct stat directory {};
  bool file_there = lstat(path.c_str(), &file) == 0;
  std::string parent = fs::path(path).parent_path().string();
  bool directory_there = !parent.empty() && stat(parent.c_str(), &directory) == 0;
  std::string owners;
  if (file_there) {
    owners = "owned by " + UserName(file.st_uid);
    if (directory_there && directory.st_uid != file.st_uid)
      owners += ", its directory by " + UserName(directory.st_uid);
    owners += "; ";
  } else if (directory_there) {
    owners = "its directory owned by " + UserName(directory.st_uid) + "; ";
  }
  return owners + "this run is " + UserName(run_user);
}

// qavcfg makes the door's files where it runs: a directory without them is no mistake there.
bool HintsAtTheQavDirectory(std::string_view program) { return program != "qavcfg"; }

}  // namespace

bool HoldsQavFiles(FileSystem& files) {
  for (const Category& category : kCategoryTable) {
    if (files.Probe(category.AdFileName) != FileKind::kNone) return true;
  }
  for (std::string_view name : {kMessagesFileName, kStatsFileName, kConfigFileName}) {
    if (files.Probe(name) != FileKind::kNone) return true;
  }
  return false;
}

std::string RunTimeErrorDiagnostic(std::string_view program, const RunTimeError& error,
                                   FileSystem& files) {
  std::string name(program);
  std::string line = name + ": ";
  if (const std::optional<FileStatus>& failure = error.failure) {
    line += "cannot " + failure->operation + " " + failure->path + ": " + failure->cause;
    if (error.code == kAccessDenied && !failure->owners_named && failure->path.starts_with('/'))
      line += " (" + OwnersAndRunUser(failure->path, files.RunUser()) + ")";
  } else {
    line += Meaning(static_cast<DosError>(error.code));
  }
  line += " (DOS error " + std::to_string(error.code) + ")\n";
  if (HintsAtTheQavDirectory(program) && !HoldsQavFiles(files)) {
    line += name + ": " + files.Drives().current_directory +
            " holds none of the door's files; run " + name + " in the QAV directory\n";
  }
  return line;
}

}  // namespace qav
