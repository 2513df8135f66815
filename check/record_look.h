#ifndef QAV_CHECK_RECORD_LOOK_H_
#define QAV_CHECK_RECORD_LOOK_H_

// The night record and tonight's plan, as the night will read and carry them out.

#include "check/directory_facts.h"
#include "check/finding.h"

namespace qav {

/// The record: one the night can read and write; when each ad file was last aged; nights
/// cut off and what the next one finishes; nights missed; a clock behind the last night; ad
/// files older than the night the record says aged them (a backup restored after it).
void JudgeRecord(FileSystem& files, const DirectoryFacts& facts, Report& report);

/// Tonight's plan in one line: what the night would age, or why it would stop.
void JudgePlan(const DirectoryFacts& facts, Report& report);

}  // namespace qav

#endif  // QAV_CHECK_RECORD_LOOK_H_
