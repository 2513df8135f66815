/*
 * Finds who holds given files open, in two steps. OpenDescriptors walks the process directories
 * and records each readable descriptor on a regular file of one device; ProcessesHolding later
 * matches that list with named files by identity and touches no file system. The list is a
 * snapshot: processes may open, close or end while it is taken.
 */
#include "check/open_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "files/file_holder.h"
#include "files/small_text.h"

namespace qav {

namespace {

// Picks the process and descriptor entries out of a listing; "self", "." and ".." fall away.
bool IsNumber(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The access mode of another process's descriptor: the "flags:" line of its fdinfo, in octal.
bool OpenForWriting(const std::string& fdinfo) {
  return FdinfoOpenForWriting(ReadSmallText(fdinfo));
}

// The descriptors of process `pid` on regular files of `device`, added to `open`.
void DescriptorsOf(const std::string& proc, const std::string& pid, std::uint64_t device,
                   std::vector<OpenDescriptor>* open) {
  const std::string fds = proc + "/" + pid + "/fd";
  DIR* listing = opendir(fds.c_str());
  // Another user's process, or one that ended since the listing, is passed over without a word.
  if (listing == nullptr) return;
  while (dirent* entry = readdir(listing)) {
    if (!IsNumber(entry->d_name)) continue;
    struct stat st;
    // stat of the link reaches the open file itself, one renamed over or removed too.
    if (stat((fds + "/" + entry->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Checked before fdinfo is read, which spares that read for files on other devices.
    if (static_cast<std::uint64_t>(st.st_dev) != device) continue;
    open->push_back({static_cast<pid_t>(std::atoi(pid.c_str())),
                     {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                     OpenForWriting(proc + "/" + pid + "/fdinfo/" + entry->d_name)});
  }
  closedir(listing);
}

}  // namespace

std::vector<OpenDescriptor> OpenDescriptors(std::uint64_t device, const std::string& proc) {
  std::vector<OpenDescriptor> open;
  DIR* processes = opendir(proc.c_str());
  if (processes == nullptr) return open;
  const std::string self = std::to_string(getpid());
  while (dirent* entry = readdir(processes)) {
    // The run's own handles on the files would otherwise show up as a holder.
    if (!IsNumber(entry->d_name) || entry->d_name == self) continue;
    DescriptorsOf(proc, entry->d_name, device, &open);
  }
  closedir(processes);
  return open;
}

std::vector<OpenFile> ProcessesHolding(
    const std::vector<OpenDescriptor>& open,
    const std::vector<std::pair<std::string, FileIdentity>>& files) {
  std::vector<OpenFile> held;
  for (const OpenDescriptor& descriptor : open) {
    for (const auto& [name, identity] : files) {
      // Inode 0 marks a name with no file behind it, which no descriptor may match.
      if (identity.inode == 0 || !(identity == descriptor.file)) continue;
      // Process and name together make an entry, so a file listed under two names is reported
      // under both.
      auto seen = std::find_if(held.begin(), held.end(), [&](const OpenFile& each) {
        return each.pid == descriptor.pid && each.name == name;
      });
      if (seen == held.end()) {
        held.push_back({descriptor.pid, name, descriptor.writing});
      } else {
        // A process with one descriptor for reading and a second for writing stays one entry,
        // marked as writing, whichever came first.
        seen->writing = seen->writing || descriptor.writing;
      }
    }
  }
  return held;
}

}  // namespace qav
