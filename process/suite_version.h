#ifndef QAV_PROCESS_SUITE_VERSION_H_
#define QAV_PROCESS_SUITE_VERSION_H_

namespace qav {

/// The one version of the three programs, "1.0", followed by " (git <revision>)" when they were
/// built from a checkout. Written by the build.
extern const char kSuiteVersion[];

}  // namespace qav

#endif  // QAV_PROCESS_SUITE_VERSION_H_
