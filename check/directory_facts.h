#ifndef QAV_CHECK_DIRECTORY_FACTS_H_
#define QAV_CHECK_DIRECTORY_FACTS_H_

// What a look at a QAV directory reads, each fact once, before any of it is judged: the night's
// own look and plan, and the few facts of the directory the night does not need.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "check/host_look.h"
#include "files/file_system.h"
#include "night/night_clock.h"
#include "night/night_plan.h"
#include "night/night_record.h"

namespace qav {

struct DirectoryFacts {
  /// The QAV directory, absolute, and the user the look acts as (a root night's).
  std::string directory;
  uid_t user = 0;
  Instant now;
  /// The directory itself, whether the user may make files in it, and its room.
  EntryFacts entry;
  bool writable = false;
  SpaceFacts space;
  /// Its names, as listed once.
  std::vector<std::string> names;

  /// The night record as the night reads it (empty when there is none, or it could not be
  /// read: `record_failure` says why).
  NightRecord record;
  std::optional<FileStatus> record_failure;
  /// The night's look with every ad counted, and tonight's plan from it; none when the look
  /// met a failure the night would stop at (`look_failure`).
  std::optional<DirectoryLook> look;
  std::optional<FileStatus> look_failure;
  NightPlan plan;

  /// The door's files the night's look leaves out, looked at as the night looks at its own.
  FileStatus messages;
  FileFacts messages_facts;
  FileStatus config;
  FileFacts config_facts;

  /// The whole path of `name` in the directory.
  std::string PathOf(std::string_view name) const;
  /// Whether the listing holds `name` exactly as written.
  bool Lists(std::string_view name) const;
};

/// Reads the facts of the current directory through `files`, acting as its user, at `now`.
DirectoryFacts GatherDirectoryFacts(FileSystem& files, const Instant& now);

/// "cannot open /srv/bbs/qav/GARAGE.DAT: No such file or directory (DOS error 2)".
std::string FailureText(const FileStatus& failure);

}  // namespace qav

#endif  // QAV_CHECK_DIRECTORY_FACTS_H_
