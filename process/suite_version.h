#ifndef QAV_PROCESS_SUITE_VERSION_H_
#define QAV_PROCESS_SUITE_VERSION_H_

namespace qav {

/// The one version of the three programs and their package: "1.1" for a release, "1.1~git.N.gHASH"
/// for a build from a checkout (cmake/suite_version.cmake). Written by the build.
extern const char kSuiteVersion[];

}  // namespace qav

#endif  // QAV_PROCESS_SUITE_VERSION_H_
