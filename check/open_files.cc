#include "check/open_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace qav {

namespace {

bool IsNumber(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The access mode of another process's descriptor: the "flags:" line of its fdinfo, in octal.
bool OpenForWriting(const std::string& fdinfo) {
  std::ifstream in(fdinfo);
  std::string key;
  while (in >> key) {
    if (key != "flags:") continue;
    std::string octal;
    in >> octal;
    return (std::strtoul(octal.c_str(), nullptr, 8) & O_ACCMODE) != O_RDONLY;
  }
  return false;
}

// What process `pid` holds of `files`, added to `held`.
void HeldBy(const std::string& proc, const std::string& pid,
            const std::vector<std::pair<std::string, FileIdentity>>& files,
            std::vector<OpenFile>* held) {
  const std::string fds = proc + "/" + pid + "/fd";
  DIR* listing = opendir(fds.c_str());
  if (listing == nullptr) return;
  const std::size_t first = held->size();
  while (dirent* entry = readdir(listing)) {
    if (!IsNumber(entry->d_name)) continue;
    struct stat st;
    // stat of the link reaches the open file itself, one renamed over or removed too.
    if (stat((fds + "/" + entry->d_name).c_str(), &st) != 0) continue;
    const FileIdentity file{static_cast<std::uint64_t>(st.st_dev),
                            static_cast<std::uint64_t>(st.st_ino)};
    for (const auto& [name, identity] : files) {
      if (identity.inode == 0 || !(identity == file)) continue;
      const bool writing = OpenForWriting(proc + "/" + pid + "/fdinfo/" + entry->d_name);
      OpenFile* seen = nullptr;
      for (std::size_t i = first; i < held->size(); ++i) {
        if ((*held)[i].name == name) seen = &(*held)[i];
      }
      if (seen == nullptr) {
        held->push_back({static_cast<pid_t>(std::atoi(pid.c_str())), name, writing});
      } else {
        seen->writing = seen->writing || writing;
      }
    }
  }
  closedir(listing);
}

}  // namespace

std::vector<OpenFile> ProcessesHolding(
    const std::vector<std::pair<std::string, FileIdentity>>& files, const std::string& proc) {
  std::vector<OpenFile> held;
  DIR* processes = opendir(proc.c_str());
  if (processes == nullptr) return held;
  const std::string self = std::to_string(getpid());
  while (dirent* entry = readdir(processes)) {
    if (!IsNumber(entry->d_name) || entry->d_name == self) continue;
    HeldBy(proc, entry->d_name, files, &held);
  }
  closedir(processes);
  return held;
}

}  // namespace qav
