#ifndef QAV_FILES_LEFTOVERS_H_
#define QAV_FILES_LEFTOVERS_H_

// A run killed between making a text file's new file and putting it in place (a reboot, a
// SIGKILL from the BBS's watchdog) leaves its hidden ".NAME.xxxxxx" beside the bulletin or
// QAV.CFG. The next run that replaces the same file clears them, before it makes its own.

#include <sys/types.h>

#include <string>

#include "files/case_blind_names.h"
#include "files/unique_fd.h"

namespace qav {

/// Removes from `directory` the hidden new files of earlier replacements of its entry `target`
/// that a run of `user`'s made and no process holds open: regular files of that user's named
/// exactly ".TARGET." and six letters or digits. A file of another user (whatever its name: in a
/// sticky directory anyone may make one), one held open (a run at work, where the lock is off on
/// purpose), of another form, or whose holders cannot be told (a file system without leases)
/// stays. Returns how many went.
int RemoveLeftovers(CaseBlindNames& names, const Directory& directory, const std::string& target,
                    uid_t user);

}  // namespace qav

#endif  // QAV_FILES_LEFTOVERS_H_
