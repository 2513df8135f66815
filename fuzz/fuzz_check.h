#ifndef QAV_FUZZ_FUZZ_CHECK_H_
#define QAV_FUZZ_FUZZ_CHECK_H_

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// A broken invariant is a finding: abort so both the fuzzer and the corpus replay report it.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

// Targets that read the door's files by their bare names work in a scratch directory of their own,
// entered once; the fuzzer must then be given absolute corpus paths.
inline void EnterScratchDirectory() {
  static bool entered = false;
  if (entered) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "qav-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  entered = true;
}

#endif  // QAV_FUZZ_FUZZ_CHECK_H_
