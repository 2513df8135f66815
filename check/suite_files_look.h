#ifndef QAV_CHECK_SUITE_FILES_LOOK_H_
#define QAV_CHECK_SUITE_FILES_LOOK_H_

// The suite's own files in the QAV directory and beside the bulletins: the lock file, and what
// runs cut short left behind.

#include "check/config_look.h"
#include "check/directory_facts.h"
#include "check/finding.h"

namespace qav {

/// The lock file (a plain file of the night's user alone, mode 0600, or one the next run can
/// make afresh; who holds it now, from the kernel's lock table), then the leftovers: TEMP.DAT,
/// the work files, hidden new files of QAV.CFG and the bulletins, kept old files the record
/// does not name, torn tails set aside. While a run holds the lock its work files are its own.
void JudgeSuiteFiles(const DirectoryFacts& facts, const BulletinPlaces& places, Report& report);

/// Whether `name` is a hidden new file of `target` (".QAV.CFG.x1Y2z3"): a dot, the target's
/// name (in any case), a dot and six letters or digits.
bool IsHiddenNewFile(std::string_view name, std::string_view target);

}  // namespace qav

#endif  // QAV_CHECK_SUITE_FILES_LOOK_H_
