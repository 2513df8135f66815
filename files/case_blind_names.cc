#include "files/case_blind_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace qav {

namespace {

namespace fs = std::filesystem;

// The key of a directory's listing: its absolute path, whatever the current directory is now.
std::string KeyOf(const std::string& directory) {
  std::error_code error;
  fs::path key = fs::absolute(directory.empty() ? "." : directory, error);
  return error ? directory : key.lexically_normal().string();
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string DirectoryPart(const std::string& path) { return fs::path(path).parent_path().string(); }

std::string NamePart(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

bool CaseBlindNames::Listing::Describes(const struct stat& st) const {
  return st.st_dev == device && st.st_ino == inode && SameTime(st.st_mtim, modified) &&
         SameTime(st.st_ctim, changed);
}

const CaseBlindNames::Listing* CaseBlindNames::Current(const std::string& directory,
                                                       DosError* code) {
  *code = kOk;
  const std::string at = directory.empty() ? "." : directory;
  struct stat st;
  if (stat(at.c_str(), &st) != 0) return nullptr;
  const std::string key = KeyOf(directory);
  Listing& listing = listings_[key];
  if (listing.Describes(st)) return &listing;
  DIR* entries = opendir(at.c_str());
  if (entries == nullptr) {
    if (errno == EMFILE || errno == ENFILE) *code = kTooManyOpenFiles;
    listings_.erase(key);
    return nullptr;
  }
  ++reads_;
  listing = Listing{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, {}};
  while (dirent* entry = readdir(entries)) listing.names.emplace_back(entry->d_name);
  closedir(entries);
  return &listing;
}

DosError CaseBlindNames::Find(const std::string& directory, const std::string& name,
                              std::string* match) {
  match->clear();
  DosError code = kOk;
  const Listing* listing = Current(directory, &code);
  if (listing == nullptr) return code;
  for (const std::string& entry : listing->names) {
    if (entry.size() == name.size() && strcasecmp(entry.c_str(), name.c_str()) == 0) {
      *match = entry;
      break;
    }
  }
  return kOk;
}

DosError CaseBlindNames::Match(const std::string& path, std::string* found) {
  *found = path;
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0) return kOk;
  fs::path resolved = path[0] == '/' ? "/" : "";
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string step = path.substr(start, end - start);
    start = end + 1;
    if (step.empty()) continue;
    fs::path candidate = resolved / step;
    if (step != "." && step != ".." && lstat(candidate.c_str(), &st) != 0) {
      std::string match;
      if (DosError code = Find(resolved.string(), step, &match)) return code;
      if (match.empty()) {
        const fs::path rest = fs::path(path.substr(std::min(end + 1, path.size())));
        *found = (end >= path.size() ? candidate : candidate / rest.relative_path()).string();
        return kOk;
      }
      candidate = resolved / match;
    }
    resolved = candidate;
  }
  *found = resolved.string();
  if (path.back() == '/' && found->back() != '/') *found += '/';
  return kOk;
}

CaseBlindNames::Listing* CaseBlindNames::AfterOwnChange(const std::string& path) {
  const std::string directory = DirectoryPart(path);
  auto kept = listings_.find(KeyOf(directory));
  if (kept == listings_.end()) return nullptr;
  struct stat st;
  if (stat(directory.empty() ? "." : directory.c_str(), &st) != 0 ||
      st.st_dev != kept->second.device || st.st_ino != kept->second.inode) {
    listings_.erase(kept);
    return nullptr;
  }
  kept->second.modified = st.st_mtim;
  kept->second.changed = st.st_ctim;
  return &kept->second;
}

void CaseBlindNames::Added(const std::string& path) {
  if (Listing* listing = AfterOwnChange(path)) {
    const std::string name = NamePart(path);
    if (std::find(listing->names.begin(), listing->names.end(), name) == listing->names.end())
      listing->names.push_back(name);
  }
}

void CaseBlindNames::Removed(const std::string& path) {
  if (Listing* listing = AfterOwnChange(path)) {
    const std::string name = NamePart(path);
    std::erase(listing->names, name);
  }
}

}  // namespace qav
