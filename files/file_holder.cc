/*
 * Finds out from /proc which process has a file open for writing and words it for a message.
 * WriterOfFile identifies the file by device and inode, walks the numbered process directories and
 * asks WritesTo about each until one matches. DescribeProcess then turns the process number into
 * text. Whatever cannot be read is passed over or ends in the general wording, so a lookup gives a
 * text rather than an error.
 */
#include "files/file_holder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "files/small_text.h"

namespace qav {

namespace {

constexpr const char* kUnknownHolder = "another program";

bool IsNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    // The cast matters: isdigit is undefined for a negative char other than EOF.
    if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
  }
  return true;
}

// The access mode of a descriptor of another process: its "flags:" line in fdinfo, in octal.
bool OpenForWriting(const std::string& fdinfo) {
  return FdinfoOpenForWriting(ReadSmallText(fdinfo));
}

// Whether process `pid` has the file `file` open for writing under one of its descriptors.
bool WritesTo(const std::string& pid, const struct stat& file) {
  const std::string fds = "/proc/" + pid + "/fd";
  DIR* listing = opendir(fds.c_str());
  // A process that has ended, or whose descriptors this user may not list, counts as not writing.
  if (listing == nullptr) return false;
  bool writes = false;
  while (dirent* entry = readdir(listing)) {
    if (!IsNumber(entry->d_name)) continue;
    struct stat st;
    // stat of the link reaches the open file itself, a file renamed over or removed too.
    if (stat((fds + "/" + entry->d_name).c_str(), &st) != 0) continue;
    // Both numbers are needed, since inode numbers repeat across file systems.
    if (st.st_dev != file.st_dev || st.st_ino != file.st_ino) continue;
    // A read-only descriptor does not end the search, as the same process may hold the file again
    // for writing.
    if (OpenForWriting("/proc/" + pid + "/fdinfo/" + entry->d_name)) {
      writes = true;
      break;
    }
  }
  closedir(listing);
  return writes;
}

}  // namespace

bool FdinfoOpenForWriting(std::string_view fdinfo) {
  const std::vector<std::string_view> words = SplitWords(fdinfo);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "flags:") continue;
    const std::string octal(i + 1 < words.size() ? words[i + 1] : std::string_view());
    // For "0100002", base 8 and the O_ACCMODE mask leave 2, O_RDWR, so the answer is true. With no
    // word after "flags:", the empty text parses as 0, which is O_RDONLY.
    return (std::strtoul(octal.c_str(), nullptr, 8) & O_ACCMODE) != O_RDONLY;
  }
  return false;
}

std::string DescribeProcess(pid_t pid) {
  if (pid <= 0) return kUnknownHolder;
  const std::string comm = ReadSmallText("/proc/" + std::to_string(pid) + "/comm");
  const std::string name(comm.substr(0, comm.find('\n')));
  if (name.empty()) return kUnknownHolder;
  return name + " (process " + std::to_string(pid) + ")";
}

std::string WriterOfFile(int fd) {
  struct stat file;
  if (fstat(fd, &file) != 0) return kUnknownHolder;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return kUnknownHolder;
  const std::string self = std::to_string(getpid());
  pid_t found = 0;
  while (dirent* entry = readdir(processes)) {
    // This process is skipped, or its own descriptor `fd` could be reported as the writer.
    if (!IsNumber(entry->d_name) || self == entry->d_name) continue;
    if (WritesTo(entry->d_name, file)) {
      found = static_cast<pid_t>(std::atol(entry->d_name));
      break;
    }
  }
  closedir(processes);
  // With no writer found this is still 0, which DescribeProcess words as the unknown holder.
  return DescribeProcess(found);
}

}  // namespace qav
