/*
 * Asks the root rule whom a root run of qavmaint and of qavbull would act as in this directory,
 * reports the answers, and can turn this process into that user. JudgeRootRuns makes both
 * verdicts, ReportRootRule words them, and LookAsTheNightsUser acts on the night's one. Taking on
 * the user is for good, so whatever needs root must be read before that call.
 */
#include "check/root_look.h"

#include "files/user_name.h"

namespace qav {

namespace {

std::string EntryText(const RootRunVerdict& verdict, const std::string& directory) {
  return verdict.entry == directory ? "the QAV directory" : verdict.entry;
}

void ReportOne(const std::string& programs, const RootRunVerdict& verdict,
               const std::string& directory, Report& report) {
  const std::string run = "a root run of " + programs;
  switch (verdict.kind) {
    case RootRunVerdict::kStayRoot:
      report.Ok(run + " stays root: no user but root can change what it reads and writes");
      break;
    case RootRunVerdict::kTakeOn:
      report.Ok(run + " acts as " + UserName(verdict.user) + ", who controls " +
                EntryText(verdict, directory));
      break;
    case RootRunVerdict::kRefuse:
      report.Problem(run + " stops with 77: " + verdict.cause +
                         " (a night run as the BBS's user is not held to this)",
                     verdict.remedy);
      break;
  }
}

// Leaves out the entry and the cause: verdicts that differ only in these are reported as one, with
// the texts of the night's verdict.
bool Same(const RootRunVerdict& a, const RootRunVerdict& b) {
  return a.kind == b.kind && a.user == b.user && a.refusal == b.refusal;
}

}  // namespace

// The inputs are gathered twice because qavbull also depends on the directories it writes
// bulletins to, which can turn its verdict into another one than the night's.
RootRule JudgeRootRuns(FileSystem& files) {
  RootRule rule;
  rule.night = JudgeInputs(GatherInputs(files, HostCaseBlindNames(), /*bulletins=*/false));
  rule.bulletins = JudgeInputs(GatherInputs(files, HostCaseBlindNames(), /*bulletins=*/true));
  return rule;
}

void ReportRootRule(const RootRule& rule, const std::string& directory, Report& report) {
  if (Same(rule.night, rule.bulletins)) {
    ReportOne("qavmaint or qavbull", rule.night, directory, report);
    return;
  }
  ReportOne("qavmaint", rule.night, directory, report);
  ReportOne("qavbull", rule.bulletins, directory, report);
}

void LookAsTheNightsUser(const RootRule& rule, const std::string& directory, Report& report) {
  // A night that stays root or refuses has no user to take on, so the look goes on as it is.
  if (rule.night.kind != RootRunVerdict::kTakeOn) return;
  const bool here = rule.night.entry == directory;
  const std::string refused =
      TakeOnUser(rule.night.user, here ? "the current directory" : rule.night.entry);
  if (!refused.empty()) {
    report.Problem("a root night stops with 77: " + refused + "; this look goes on as root");
    return;
  }
  // Comes after the user was taken on, so that the file layer does not judge by a user the process
  // failed to become.
  HostFilesActAs(rule.night.user);
}

}  // namespace qav
