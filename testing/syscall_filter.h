#ifndef QAV_TESTING_SYSCALL_FILTER_H_
#define QAV_TESTING_SYSCALL_FILTER_H_

// A system call made to fail in this process for good, as a container's filter or an older
// kernel makes it fail: for a forked child (SaidInChild) that must meet the failure.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>

#include <initializer_list>
#include <vector>

namespace qav {

/// Makes each of the system calls `numbers` fail with `error` from now on; false when the filter
/// cannot be installed.
inline bool FailSystemCalls(std::initializer_list<long> numbers, int error) {
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (long number : numbers) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace qav

#endif  // QAV_TESTING_SYSCALL_FILTER_H_
