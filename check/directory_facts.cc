/*
 * Gathers what is to be judged about the current directory into one DirectoryFacts, without
 * judging it. GatherDirectoryFacts sets the directory and the time first, because
 * ReadRecordAndLook uses them for the look and for the paths of failures. A run-time error met
 * there is kept as a FileStatus beside the facts, and FailureText can put such a status into
 * words.
 */
#include "check/directory_facts.h"

#include <unistd.h>

#include <algorithm>

#include "data/qav_directory.h"
#include "night/directory_look.h"

namespace qav {

namespace {

// The failure a run-time error carries, or one made from its code where it carries none.
FileStatus FailureOf(const RunTimeError& error, std::string_view operation, std::string path) {
  if (error.failure) return *error.failure;
  return {static_cast<DosError>(error.code), std::string(operation), std::move(path),
          "a read failed"};
}

// The tries are separate so that an unreadable record does not stop the look, which then runs with
// the empty record.
void ReadRecordAndLook(FileSystem& files, DirectoryFacts& facts) {
  try {
    facts.record = NightRecordFile::ReadOnly(files);
  } catch (const RunTimeError& error) {
    facts.record_failure = FailureOf(error, "read", facts.PathOf(kNightRecordName));
  }
  try {
    facts.look = LookAtDirectory(files, facts.record, facts.now, LookDepth::kDryRun);
    facts.plan = PlanTonight(*facts.look, /*again=*/false);
  } catch (const RunTimeError& error) {
    facts.look_failure = FailureOf(error, "read", facts.directory);
  }
}

}  // namespace

std::string DirectoryFacts::PathOf(std::string_view name) const {
  // The root is a case of its own: joined like the others it would give "//QAV.CFG".
  return directory == "/" ? "/" + std::string(name) : directory + "/" + std::string(name);
}

bool DirectoryFacts::Lists(std::string_view name) const {
  return std::find(names.begin(), names.end(), name) != names.end();
}

DirectoryFacts GatherDirectoryFacts(FileSystem& files, const Instant& now) {
  DirectoryFacts facts;
  facts.directory = files.Drives().current_directory;
  facts.user = files.RunUser();
  facts.now = now;
  facts.entry = LookAtEntry(facts.directory);
  facts.writable = MayAccess(facts.directory, W_OK | X_OK);
  facts.space = SpaceAt(facts.directory);
  // A listing that fails becomes an empty one, and Lists then answers false for every name.
  facts.names = NamesIn(facts.directory).value_or(std::vector<std::string>{});
  ReadRecordAndLook(files, facts);
  facts.messages = files.Examine(kMessagesFileName, &facts.messages_facts);
  facts.config = files.Examine(kConfigFileName, &facts.config_facts);
  return facts;
}

std::string FailureText(const FileStatus& failure) {
  std::string text = "cannot " + failure.operation + " " + failure.path;
  if (!failure.cause.empty()) text += ": " + failure.cause;
  return text + " (DOS error " + std::to_string(failure.code) + ")";
}

}  // namespace qav
