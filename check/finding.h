#ifndef QAV_CHECK_FINDING_H_
#define QAV_CHECK_FINDING_H_

// What qavcheck found, one line each: a problem (tonight's night, a bulletin or the door will
// fail or lose something), a warning (it works, but not as the sysop likely means) or a check
// that passed, each with the command that mends it where there is one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qav {

enum class Severity { kOk, kWarning, kProblem };

struct Finding {
  Severity severity = Severity::kOk;
  /// What was found and what follows from it, in one line.
  std::string text;
  /// A command that mends it; empty where none does.
  std::string remedy;
  bool operator==(const Finding&) const = default;
};

/// The exit codes of a look: nothing to say, warnings only, a problem.
inline constexpr int kCheckClean = 0;
inline constexpr int kCheckWarnings = 1;
inline constexpr int kCheckProblems = 2;

/// How much of the report is printed: problems and warnings (kQuiet), the same and a closing
/// line (kNormal), every check with the passed ones too (kVerbose).
enum class Verbosity { kQuiet, kNormal, kVerbose };

/// The findings of one look, in the order they were found.
class Report {
 public:
  void Ok(std::string text);
  void Warning(std::string text, std::string remedy = {});
  void Problem(std::string text, std::string remedy = {});

  const std::vector<Finding>& findings() const { return findings_; }
  /// kCheckProblems with a problem, kCheckWarnings with warnings only, else kCheckClean.
  int ExitCode() const;
  /// A line per finding shown at `verbosity` ("problem: TEXT; fix: COMMAND").
  std::string Lines(Verbosity verbosity) const;
  /// "qavcheck: /srv/bbs/qav, looked at as bbs: 1 problem, 2 warnings".
  std::string Summary(std::string_view directory, std::string_view user) const;

 private:
  int Count(Severity severity) const;

  std::vector<Finding> findings_;
};

/// "1 byte", "200 bytes".
std::string Counted(std::uint64_t count, std::string_view one, std::string_view many);

/// The line of one finding.
std::string FindingLine(const Finding& finding);

/// `text` as one word for a shell: quoted where it holds anything but plain path characters
/// (L&F.DAT, a blank), so a remedy can be pasted as it stands.
std::string ShellWord(std::string_view text);

}  // namespace qav

#endif  // QAV_CHECK_FINDING_H_
