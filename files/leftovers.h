#ifndef QAV_FILES_LEFTOVERS_H_
#define QAV_FILES_LEFTOVERS_H_

// A run killed between making a text file's new file and putting it in place (a reboot, a
// SIGKILL from the BBS's watchdog) leaves its hidden ".NAME.xxxxxx" beside the bulletin or
// QAV.CFG. The next run that replaces the same file clears them, before it makes its own.

#include <string>

#include "files/case_blind_names.h"
#include "files/unique_fd.h"

namespace qav {

/// Removes from `directory` the hidden new files of earlier replacements of its entry `target`
/// that no process holds open: regular files named exactly ".TARGET." and six letters or digits.
/// A file held open (a run at work, where the lock is off on purpose), of another form, or whose
/// holders cannot be told (a file system without leases, a file of another user) stays. Returns
/// how many went.
int RemoveLeftovers(CaseBlindNames& names, const Directory& directory, const std::string& target);

}  // namespace qav

#endif  // QAV_FILES_LEFTOVERS_H_
