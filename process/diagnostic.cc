#include "process/diagnostic.h"

#include "data/category.h"
#include "data/config_file.h"
#include "data/records.h"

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
  } else {
    line += Meaning(static_cast<DosError>(error.code));
  }
  line += " (DOS error " + std::to_string(error.code) + ")\n";
  if (!HoldsQavFiles(files)) {
    line += name + ": " + files.Drives().current_directory +
            " holds none of the door's files; run " + name + " in the QAV directory\n";
  }
  return line;
}

}  // namespace qav
