/*
 * Holds an flock on the current directory through an open descriptor kept in the object; closing
 * it in the destructor is what lets go of the lock. On a conflict, Take looks up the directory's
 * device and inode in the text of /proc/locks and turns the pid found into a name through /proc.
 * That lookup only words the message and has no say in the result.
 */
#include "process/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qav {

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string CurrentDirectory() {
  std::error_code error;
  std::string path = std::filesystem::current_path(error).string();
  return error ? std::string(".") : path;
}

// "qavmaint (process 1234)", or a plain phrase when the kernel does not name the holder (a
// holder in another container, or one gone in the meantime).
std::string HolderOf(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return "another program";
  // Shared holders are not matched, so a directory held only by lookers gives 0 here and the plain
  // phrase.
  pid_t pid = FlockHolder(ReadWhole("/proc/locks"), major(st.st_dev), minor(st.st_dev),
                          static_cast<unsigned long>(st.st_ino));
  if (pid <= 0) return "another program";
  std::string name = ReadWhole("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  if (name.empty()) return "another program";
  return name + " (process " + std::to_string(pid) + ")";
}

}  // namespace

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) close(fd_);
}

bool DirectoryLock::Take(bool shared) {
  // A directory that cannot be locked (no flock on its file system) must not stop every night.
  auto without_lock = [this](int error) {
    message_ = "cannot lock the QAV directory " + CurrentDirectory() + " (" + std::strerror(error) +
               "); this run goes on without the lock";
    return true;
  };
  // The lock belongs to this open file description, so close-on-exec keeps a program started later
  // from holding the directory after this one ends.
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return without_lock(errno);
  int result;
  do {
    result = flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    fd_ = fd;
    return true;
  }
  // Saved first, since the calls below may overwrite errno; HolderOf also needs fd still open for
  // its fstat.
  int error = errno;
  bool taken = error == EWOULDBLOCK;
  if (taken) {
    message_ = "the QAV directory " + CurrentDirectory() + " is in use by " + HolderOf(fd) +
               "; nothing was changed, try again later";
  }
  close(fd);
  return taken ? false : without_lock(error);
}

pid_t FlockHolder(std::string_view locks, unsigned major, unsigned minor, unsigned long inode) {
  std::istringstream table{std::string(locks)};
  std::string line;
  while (std::getline(table, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:131090 0 EOF"; a waiter's line has "->" after the
    // number.
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    long pid = 0;
    // On a waiter's line kind takes "->" and the later fields shift by one, so pid meets "WRITE",
    // the read fails and the line is skipped.
    if (!(fields >> number >> kind >> mode >> access >> pid >> device)) continue;
    if (kind != "FLOCK" || access != "WRITE") continue;
    unsigned file_major = 0, file_minor = 0;
    unsigned long file_inode = 0;
    // Device numbers are hexadecimal and the inode decimal: "fd:02:500" gives 253, 2 and 500.
    if (std::sscanf(device.c_str(), "%x:%x:%lu", &file_major, &file_minor, &file_inode) != 3)
      continue;
    if (file_major == major && file_minor == minor && file_inode == inode)
      return static_cast<pid_t>(pid);
  }
  return 0;
}

}  // namespace qav
