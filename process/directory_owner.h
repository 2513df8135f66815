#ifndef QAV_PROCESS_DIRECTORY_OWNER_H_
#define QAV_PROCESS_DIRECTORY_OWNER_H_

#include <string>

namespace qav {

/// A root run in a QAV directory that belongs to another user (the BBS's user, as root's cron
/// job usually finds it) takes on that user for good before it touches a file: the user's
/// supplementary groups, then group and user, real, effective and saved alike, each checked
/// afterwards. Nothing changes for a run that is not root's or in a directory root owns.
/// Returns empty when the run may go on, else why it must not (the user has no account, or the
/// host refused the change).
std::string TakeOnDirectoryOwner();

}  // namespace qav

#endif  // QAV_PROCESS_DIRECTORY_OWNER_H_
