#ifndef QAV_FUZZ_FUZZ_CHECK_H_
#define QAV_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

// A broken invariant is a finding: abort so both the fuzzer and the corpus replay report it.
#define FUZZ_CHECK(condition)                                                       \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

#endif  // QAV_FUZZ_FUZZ_CHECK_H_
