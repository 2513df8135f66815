/*
 * Translates between DOS-style names and host paths using a table of drive roots and the current
 * directory. Each root is held twice: the resolved one is compared with the current directory, and
 * the one as written goes into the resulting host path. TranslatePath leads from a typed name to
 * the host, FullFormOfFoundName from a found name to its display form, and both rely on
 * NormalizeSteps to remove dot steps.
 */
#include "files/dos_path.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

namespace qav {

namespace {

// The cast matters: std::toupper is undefined for negative values other than EOF, which a plain
// char above 127 can be.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// The part of `cwd` below `root`, with "/" separators and no leading one, or nullopt when the
// working directory is not under that root.
std::optional<std::string> BelowRoot(const std::string& root, const std::string& cwd) {
  // The general test below looks for a "/" just after the root, which fails when the root is
  // itself "/": in "/srv", index 1 holds "s".
  if (root == "/") return cwd.substr(1);
  if (cwd == root) return std::string();
  // Requiring the separator keeps "/srv/bbs/c2" from counting as a directory below "/srv/bbs/c".
  if (cwd.size() > root.size() && cwd.compare(0, root.size(), root) == 0 && cwd[root.size()] == '/')
    return cwd.substr(root.size() + 1);
  return std::nullopt;
}

// The host path of `below` (steps separated by "/") on the drive whose root is `root`. DOS stops
// ".." at the root of a drive, so a drive path never leads outside the directory mapped to it.
std::string UnderRoot(const std::string& root, const std::string& below) {
  // The added "/" gives NormalizeSteps an empty prefix, so a leading ".." is treated as a step and
  // dropped: "../X" becomes "/X". If `below` already starts with "/", the doubled separator is
  // only an empty step and disappears.
  std::string steps = NormalizeSteps("/" + below, '/');
  if (root == "/") return steps;
  return steps == "/" ? root : root + steps;
}

std::string Slashed(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace

DriveMap DriveMap::FromEnvironment() {
  DriveMap drives;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    std::string variable = std::string("QAV_DRIVE_") + drive;
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr || *value == '\0') continue;
    // The current directory comes with its links resolved, so a root must too to hold it.
    char resolved[PATH_MAX];
    drives.Map(drive, value, realpath(value, resolved) != nullptr ? resolved : value);
  }
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) drives.current_directory = cwd;
  return drives;
}

void DriveMap::Map(char drive, std::string root, std::string resolved) {
  char letter = Upper(drive);
  if (letter < 'A' || letter > 'Z') return;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // The copy is taken after `root` lost its trailing slashes. An empty `root` leaves the drive
  // unmapped, since Root treats an empty entry as none.
  if (resolved.empty()) resolved = root;
  while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
  roots[static_cast<std::size_t>(letter - 'A')] = std::move(root);
  resolved_roots[static_cast<std::size_t>(letter - 'A')] = std::move(resolved);
}

std::optional<std::string> DriveMap::Root(char drive) const {
  char letter = Upper(drive);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  const std::string& root = roots[static_cast<std::size_t>(letter - 'A')];
  if (root.empty()) return std::nullopt;
  return root;
}

std::optional<std::string> DriveMap::ResolvedRoot(char drive) const {
  // Root also rejects characters that are not drive letters, which keeps the index below in range.
  if (!Root(drive)) return std::nullopt;
  return resolved_roots[static_cast<std::size_t>(Upper(drive) - 'A')];
}

std::optional<char> CurrentDrive(const DriveMap& drives) {
  std::optional<char> best;
  std::size_t best_length = 0;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    std::optional<std::string> root = drives.ResolvedRoot(drive);
    if (!root || !BelowRoot(*root, drives.current_directory)) continue;
    // Nested roots can both hold the current directory; the longer one is the closer. With C at
    // /srv/bbs/c and D at /srv/bbs/c/BBS, standing in /srv/bbs/c/BBS/NODE1 gives D. If two drives
    // share a root, the earlier letter stays.
    if (!best || root->size() > best_length) {
      best = drive;
      best_length = root->size();
    }
  }
  return best;
}

std::string CurrentDirectoryOfDrive(const DriveMap& drives, char drive) {
  std::optional<std::string> root = drives.ResolvedRoot(drive);
  if (!root) return "";
  std::optional<std::string> below = BelowRoot(*root, drives.current_directory);
  if (!below) return "";
  std::string dos = *below;
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

DosError TranslatePath(const DriveMap& drives, std::string_view path, std::string* host_path) {
  if (HasDrive(path)) {
    std::optional<std::string> root = drives.Root(path[0]);
    if (!root) return kPathNotFound;
    std::string rest = Slashed(path.substr(2));
    if (rest.empty() || rest[0] != '/') {
      // "C:NAME" lies in the drive's current directory: where we are, when that is on drive C.
      std::optional<std::string> below =
          BelowRoot(*drives.ResolvedRoot(path[0]), drives.current_directory);
      // From /srv/bbs/c/BBS with C at /srv/bbs/c, "C:QAV.CFG" becomes "BBS/QAV.CFG" and lands
      // under the root as written. From outside the drive, `rest` stays as it is and counts from
      // the drive's root.
      if (below && !below->empty()) rest = *below + "/" + rest;
    }
    *host_path = UnderRoot(*root, rest);
    return kOk;
  }
  std::string rest = Slashed(path);
  if (!rest.empty() && rest[0] == '/') {
    std::optional<char> drive = CurrentDrive(drives);
    std::optional<std::string> root = drive ? drives.Root(*drive) : std::nullopt;
    // With no current drive, or one mapped at "/", the path passes through with only its
    // separators changed; its ".." steps remain.
    if (root && *root != "/") {
      *host_path = UnderRoot(*root, rest);
      return kOk;
    }
  }
  *host_path = rest;
  return kOk;
}

std::string NormalizeSteps(std::string_view path, char separator) {
  std::size_t first = path.find(separator);
  std::string prefix(path.substr(0, first == std::string_view::npos ? path.size() : first));
  if (first == std::string_view::npos) return prefix;
  std::vector<std::string> steps;
  std::size_t start = first + 1;
  // `start` may equal the size after a trailing separator; that yields one last empty step, which
  // is skipped.
  while (start <= path.size()) {
    std::size_t end = path.find(separator, start);
    if (end == std::string_view::npos) end = path.size();
    std::string step(path.substr(start, end - start));
    if (step == "..") {
      // The steps act as a stack: ".." pops one, and at the root there is nothing to pop.
      if (!steps.empty()) steps.pop_back();
    } else if (step != "." && !step.empty()) {
      steps.push_back(step);
    }
    start = end + 1;
  }
  std::string out = prefix;
  // A root keeps its separator, so "C:\.." gives "C:\" and not "C:".
  if (steps.empty()) out += separator;
  for (const std::string& step : steps) {
    out += separator;
    out += step;
  }
  return out;
}

std::string FullFormOfFoundName(const DriveMap& drives, std::string_view found_name) {
  std::optional<char> drive;
  std::string_view rest = found_name;
  if (HasDrive(found_name)) {
    drive = Upper(found_name[0]);
    rest.remove_prefix(2);
  } else {
    drive = CurrentDrive(drives);
  }
  if (!drive) {
    std::string linux_path = Slashed(found_name);
    if (linux_path.empty() || linux_path[0] != '/') {
      const std::string& cwd = drives.current_directory;
      linux_path = (cwd == "/" ? std::string() : cwd) + "/" + linux_path;
    }
    return NormalizeSteps(linux_path, '/');
  }
  std::string dos(rest);
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  // A relative name gets the drive's current directory in front: in C:\BBS, "..\QAV.CFG" becomes
  // "\BBS\..\QAV.CFG", which ends as "C:\QAV.CFG".
  if (dos.empty() || dos[0] != '\\') {
    std::string directory = CurrentDirectoryOfDrive(drives, *drive);
    dos = "\\" + directory + (directory.empty() ? "" : "\\") + dos;
  }
  std::string full = std::string(1, *drive) + ":" + dos;
  for (char& c : full) {
    if (c >= 'a' && c <= 'z') c = Upper(c);
  }
  return NormalizeSteps(full, '\\');
}

}  // namespace qav
