#ifndef QAV_CHECK_DOOR_FILES_LOOK_H_
#define QAV_CHECK_DOOR_FILES_LOOK_H_

// The QAV directory and the door's files in it, judged as the night and qavbull will meet them.

#include "check/directory_facts.h"
#include "check/finding.h"
#include "check/open_files.h"

namespace qav {

/// The directory: the night's user may make TEMP.DAT there, its file system takes writes and
/// has room for the night's largest new ad file.
void JudgeDirectory(const DirectoryFacts& facts, Report& report);

/// The sixteen ad files, STATS.DAT and MESSAGES.DAT: each there under some case, a regular file
/// of whole records, readable and writable by the night's user; a name that stands twice in two
/// cases; an ad torn at its end.
void JudgeDoorFiles(const DirectoryFacts& facts, Report& report);

/// LiveAdCount beside the ads the files hold and the drops the night still owes it.
void JudgeLiveAdCount(const DirectoryFacts& facts, Report& report);

/// Whether the night can take read leases on the ad files, and what it does where it cannot.
void JudgeLeases(const DirectoryFacts& facts, Report& report);

/// The processes among `open` that hold the door's files now, named as the night names them.
void JudgeHolders(const DirectoryFacts& facts, const std::vector<OpenDescriptor>& open,
                  Report& report);

/// The command that makes the door's missing files, QAV.CFG kept when there is one.
std::string MakeMissingFiles(const DirectoryFacts& facts);

/// The command that lets the night open a file it cannot open for reading and writing
/// (`status`), where one does.
std::string OpenRemedy(const DirectoryFacts& facts, const FileStatus& status);

}  // namespace qav

#endif  // QAV_CHECK_DOOR_FILES_LOOK_H_
