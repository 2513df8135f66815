#include "files/case_blind_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace qav {

namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A name as strcasecmp compares it.
std::string Folded(const std::string& name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

bool CaseBlindNames::Listing::Describes(const struct stat& st) const {
  return SameTime(st.st_mtim, modified) && SameTime(st.st_ctim, changed);
}

void CaseBlindNames::Listing::Add(const std::string& name) {
  if (names.insert(name).second) folded[Folded(name)].push_back(name);
}

void CaseBlindNames::Listing::Remove(const std::string& name) {
  if (names.erase(name) == 0) return;
  auto alike = folded.find(Folded(name));
  std::erase(alike->second, name);
  if (alike->second.empty()) folded.erase(alike);
}

const CaseBlindNames::Listing* CaseBlindNames::Current(int directory, DosError* code) {
  *code = kOk;
  struct stat st;
  if (fstat(directory, &st) != 0) return nullptr;
  const Key key{st.st_dev, st.st_ino};
  auto kept = listings_.find(key);
  if (kept != listings_.end() && kept->second.Describes(st)) return &kept->second;
  // The walk holds its directories without the right to read them; reading takes a handle of
  // its own, which a directory the user may only pass through refuses.
  int readable = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = readable >= 0 ? fdopendir(readable) : nullptr;
  if (entries == nullptr) {
    if (errno == EMFILE || errno == ENFILE) *code = kTooManyOpenFiles;
    if (readable >= 0) close(readable);
    if (kept != listings_.end()) listings_.erase(kept);
    return nullptr;
  }
  ++reads_;
  Listing& listing = listings_[key];
  listing = Listing{st.st_mtim, st.st_ctim, {}, {}};
  while (dirent* entry = readdir(entries)) listing.Add(entry->d_name);
  closedir(entries);
  return &listing;
}

const std::set<std::string>* CaseBlindNames::Names(int directory, DosError* code) {
  const Listing* listing = Current(directory, code);
  return listing == nullptr ? nullptr : &listing->names;
}

DosError CaseBlindNames::Find(int directory, const std::string& name, std::string* match) {
  match->clear();
  DosError code = kOk;
  const Listing* listing = Current(directory, &code);
  if (listing == nullptr) return code;
  auto alike = listing->folded.find(Folded(name));
  if (alike != listing->folded.end()) *match = alike->second.front();
  return kOk;
}

CaseBlindNames::Listing* CaseBlindNames::AfterOwnChange(int directory) {
  struct stat st;
  if (fstat(directory, &st) != 0) return nullptr;
  auto kept = listings_.find(Key{st.st_dev, st.st_ino});
  if (kept == listings_.end()) return nullptr;
  kept->second.modified = st.st_mtim;
  kept->second.changed = st.st_ctim;
  return &kept->second;
}

void CaseBlindNames::Added(int directory, const std::string& name) {
  if (Listing* listing = AfterOwnChange(directory)) listing->Add(name);
}

void CaseBlindNames::Removed(int directory, const std::string& name) {
  if (Listing* listing = AfterOwnChange(directory)) listing->Remove(name);
}

}  // namespace qav
