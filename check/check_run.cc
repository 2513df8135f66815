/*
 * Carries one look at a QAV directory from the root rule to the exit code. Facts are gathered into
 * plain structures first; the Judge functions then read them and add findings to a single Report,
 * so the order of the calls is the order in which findings are added. What concerns the whole
 * machine has to be read before a root run takes on the night's user. The text is written out
 * before a result that is not clean ends the run by exception.
 */
#include "check/check_run.h"

#include <unistd.h>

#include <cstdlib>

#include "check/config_look.h"
#include "check/directory_facts.h"
#include "check/door_files_look.h"
#include "check/record_look.h"
#include "check/root_look.h"
#include "check/schedule_look.h"
#include "check/suite_files_look.h"
#include "data/qav_directory.h"
#include "files/user_name.h"
#include "files/write_all.h"

namespace qav {

namespace {

// None of the door's files under any case: a look in the wrong directory.
bool NoDoorFilesHere(const DirectoryFacts& facts) {
  // Absent means exactly "not found": a file that is there but fails with another code, such as
  // access denied, still marks this as a QAV directory and gets the full look.
  if (facts.config.code != kFileNotFound || facts.messages.code != kFileNotFound) return false;
  // Without a look at the ad files their absence is not proven, so the answer is no.
  if (!facts.look) return false;
  for (const FileLook& file : facts.look->ad_files) {
    if (file.status.code != kFileNotFound) return false;
  }
  return facts.look->stats.status.code == kFileNotFound;
}

}  // namespace

MachineFacts GatherMachineFacts(const std::string& system_root, const std::string& directory) {
  MachineFacts machine;
  machine.schedule = GatherSchedule(system_root);
  const EntryFacts here = LookAtEntry(directory, /*follow=*/true);
  // The device number selects the file system whose descriptors are listed. If the directory
  // cannot be looked at, the list stays empty.
  if (here.exists) machine.open = OpenDescriptors(static_cast<std::uint64_t>(here.st.st_dev));
  return machine;
}

void CheckDirectory(FileSystem& files, const MachineFacts& machine, const Instant& now,
                    Report& report) {
  const DirectoryFacts facts = GatherDirectoryFacts(files, now);
  // A wrong directory gets this one finding instead of a complaint for each file it lacks.
  if (NoDoorFilesHere(facts)) {
    report.Problem(facts.directory +
                   " holds none of the door's files: run qavcheck in the QAV directory");
    return;
  }
  JudgeDirectory(facts, report);
  JudgeDoorFiles(facts, report);
  // The places found here feed the looks at the suite files and the schedule, so this call has to
  // come before both.
  const BulletinPlaces places = JudgeConfig(files, facts, report);
  JudgeLiveAdCount(facts, report);
  JudgeRecord(files, facts, report);
  JudgePlan(facts, report);
  JudgeLeases(facts, report);
  JudgeHolders(facts, machine.open, report);
  JudgeSuiteFiles(facts, places, report);
  JudgeSchedule(facts, places, machine.schedule, report);
}

CheckOptions CheckOptionsFrom(const CommandLine& line) {
  CheckOptions options;
  if (line.Has("--verbose")) options.verbosity = Verbosity::kVerbose;
  // Tested after --verbose, so --quiet wins when both are given.
  if (line.Has("--quiet")) options.verbosity = Verbosity::kQuiet;
  const char* root = std::getenv("QAV_CHECK_ROOT");
  // An empty or relative value is ignored and the root stays "/".
  if (root != nullptr && root[0] == '/') options.system_root = root;
  return options;
}

void RunCheck(FileSystem& files, const CheckOptions& options) {
  Report report;
  const std::string& directory = files.Drives().current_directory;
  const RootRule rule = JudgeRootRuns(files);
  ReportRootRule(rule, directory, report);
  const MachineFacts machine = GatherMachineFacts(options.system_root, directory);
  // Has to follow GatherMachineFacts: from here on the looks are made with the rights of the
  // night's user, who may not see what root sees.
  if (geteuid() == 0) LookAsTheNightsUser(rule, directory, report);
  CheckDirectory(files, machine, InstantNow(), report);
  std::string text = report.Lines(options.verbosity);
  if (options.verbosity != Verbosity::kQuiet)
    text += report.Summary(directory, UserName(files.RunUser()));
  WriteAll(STDOUT_FILENO, text);
  // Thrown after WriteAll, so the report is already out when the run ends; a clean look returns
  // normally.
  if (const int code = report.ExitCode(); code != kCheckClean) throw RunEnd{code};
}

}  // namespace qav
