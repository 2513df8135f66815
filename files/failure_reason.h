#ifndef QAV_FILES_FAILURE_REASON_H_
#define QAV_FILES_FAILURE_REASON_H_

#include <string>

namespace qav {

/// Why the host refused the file operation that failed last, in words, where its DOS code alone
/// cannot tell the sysop (a link of another user not followed, a QAV.CFG that is a FIFO). The
/// next note replaces it.
void NoteFailureReason(std::string reason);

/// The reason noted since the last call, or empty when none was; it is forgotten.
std::string TakeFailureReason();

}  // namespace qav

#endif  // QAV_FILES_FAILURE_REASON_H_
