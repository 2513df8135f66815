/*
 * Answers look-ups that ignore letter case from directory listings held in memory. Names and Find
 * both go through Current, which compares the directory's present times with those stored beside
 * its listing and rereads only on a difference. Added, Removed and Renamed edit a kept listing and
 * stamp it with the directory's times at that moment, so they belong after the change on disk:
 * called before it, they leave older times behind and cost a rereading.
 */
#include "files/case_blind_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qav {

namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool CaseBlindNames::Listing::Describes(const struct stat& st) const {
  return SameTime(st.st_mtim, modified) && SameTime(st.st_ctim, changed);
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
    // The outdated listing must go: a later Added would otherwise stamp it with the present times
    // and make it pass as current.
    if (kept != listings_.end()) listings_.erase(kept);
    return nullptr;
  }
  ++reads_;
  Listing& listing = listings_[key];
  // The times were taken before the reading, so a change that moves them meanwhile makes the next
  // look-up read again.
  listing = Listing{st.st_mtim, st.st_ctim, {}};
  while (dirent* entry = readdir(entries)) listing.names.emplace_back(entry->d_name);
  closedir(entries);
  return &listing;
}

const std::vector<std::string>* CaseBlindNames::Names(int directory, DosError* code) {
  const Listing* listing = Current(directory, code);
  return listing == nullptr ? nullptr : &listing->names;
}

DosError CaseBlindNames::Find(int directory, const std::string& name, std::string* match) {
  match->clear();
  DosError code = kOk;
  const Listing* listing = Current(directory, &code);
  if (listing == nullptr) return code;
  for (const std::string& entry : listing->names) {
    // The first match in listing order wins, even over an exact one: with forsale.dat listed
    // before FORSALE.DAT, a search for FORSALE.DAT gives forsale.dat.
    if (entry.size() == name.size() && strcasecmp(entry.c_str(), name.c_str()) == 0) {
      *match = entry;
      break;
    }
  }
  return kOk;
}

CaseBlindNames::Listing* CaseBlindNames::AfterOwnChange(int directory) {
  // No listing read yet (every name was found as written): nothing to keep true.
  if (listings_.empty()) return nullptr;
  struct stat st;
  if (fstat(directory, &st) != 0) return nullptr;
  auto kept = listings_.find(Key{st.st_dev, st.st_ino});
  if (kept == listings_.end()) return nullptr;
  kept->second.modified = st.st_mtim;
  kept->second.changed = st.st_ctim;
  return &kept->second;
}

void CaseBlindNames::Added(int directory, const std::string& name) {
  if (Listing* listing = AfterOwnChange(directory)) {
    if (std::find(listing->names.begin(), listing->names.end(), name) == listing->names.end())
      listing->names.push_back(name);
  }
}

void CaseBlindNames::Removed(int directory, const std::string& name) {
  if (Listing* listing = AfterOwnChange(directory)) std::erase(listing->names, name);
}

void CaseBlindNames::Renamed(int directory, const std::string& from, const std::string& to) {
  Listing* listing = AfterOwnChange(directory);
  if (listing == nullptr) return;
  // Taking out `from` before looking for `to` leaves one entry either way: a rename onto itself
  // puts the name back, and a `to` already listed is not doubled.
  std::erase(listing->names, from);
  if (std::find(listing->names.begin(), listing->names.end(), to) == listing->names.end())
    listing->names.push_back(to);
}

}  // namespace qav
