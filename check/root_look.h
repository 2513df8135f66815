#ifndef QAV_CHECK_ROOT_LOOK_H_
#define QAV_CHECK_ROOT_LOOK_H_

// Whom a root run of the night and of qavbull would act as here, judged by the root rule
// itself, and a root qavcheck that takes on that user to look as the night does.

#include "check/finding.h"
#include "files/file_system.h"
#include "process/root_run.h"

namespace qav {

struct RootRule {
  RootRunVerdict night;      // qavmaint: the QAV directory and its files
  RootRunVerdict bulletins;  // qavbull: the directories of the bulletin paths too
};

/// The rule's verdicts on the current directory's inputs, walked as the process's user.
RootRule JudgeRootRuns(FileSystem& files);

/// A line for each verdict (one for both where they agree): a run that stays root or takes on
/// one user, a problem for a run that stops with 77.
void ReportRootRule(const RootRule& rule, const std::string& directory, Report& report);

/// For a root run: takes on the user a root night acts as (nobody when it stays root or would
/// stop), for good, and tells the host's files so; a problem when that user cannot be taken on.
void LookAsTheNightsUser(const RootRule& rule, const std::string& directory, Report& report);

}  // namespace qav

#endif  // QAV_CHECK_ROOT_LOOK_H_
