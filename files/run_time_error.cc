#include "files/run_time_error.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

namespace qav {

namespace {

// A stable 16-bit value per source file, so the same check site always reports the same place.
// Folder and file name are hashed ("maint/run.cc"), never the checkout's own path, so the value
// is the same on every machine and two programs' files of one name still differ.
std::uint16_t SegmentOf(std::string_view file) {
  std::size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos && slash > 0) {
    std::size_t folder = file.find_last_of('/', slash - 1);
    if (folder != std::string_view::npos) file.remove_prefix(folder + 1);
  }
  std::uint32_t hash = 2166136261u;
  for (char c : file) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return static_cast<std::uint16_t>(hash ^ (hash >> 16));
}

RunTimeError ErrorAt(DosError code, std::source_location where) {
  return RunTimeError{
      {code}, SegmentOf(where.file_name()), static_cast<std::uint16_t>(where.line())};
}

}  // namespace

void Fail(DosError code, std::source_location where) { throw ErrorAt(code, where); }

void Fail(const FileStatus& failure, std::source_location where) {
  Fail(failure.code, failure, where);
}

void Fail(DosError code, const FileStatus& cause, std::source_location where) {
  RunTimeError error = ErrorAt(code, where);
  if (cause.explained()) error.failure = cause;
  throw error;
}

std::string RunTimeErrorMessage(const RunTimeError& error) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", error.code % 1000,
                error.segment, error.offset);
  return text;
}

DosError DosErrorFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EPIPE:  // a bulletin sent into a pipe whose reader is gone
      return kDiskWriteError;
    case EBADF:
      return kFileNotOpen;
    case EROFS:
      return kWriteProtected;
    case ENXIO:  // a FIFO that nothing reads, a device that is not there
      return kDriveNotReady;
    case EIO:
    default:
      return kGeneralFailure;
  }
}

}  // namespace qav
