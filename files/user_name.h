#ifndef QAV_FILES_USER_NAME_H_
#define QAV_FILES_USER_NAME_H_

#include <sys/types.h>

#include <string>

namespace qav {

/// The account of `uid` as a sysop knows it ("bbs"), or "uid 999" when it has no account here.
std::string UserName(uid_t uid);

}  // namespace qav

#endif  // QAV_FILES_USER_NAME_H_
