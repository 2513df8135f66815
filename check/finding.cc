/*
 * Gathers findings into one list, in the order they are added, and derives the exit code, the
 * printed lines and the closing summary from it. Each is counted afresh from that list, so more
 * findings may be added between calls. Remedies are printed as given: a caller that puts a path
 * into one passes it through ShellWord first.
 */
#include "check/finding.h"

namespace qav {

namespace {

const char* Label(Severity severity) {
  switch (severity) {
    case Severity::kOk:
      return "ok";
    case Severity::kWarning:
      return "warning";
    case Severity::kProblem:
      return "problem";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

}  // namespace

void Report::Ok(std::string text) { findings_.push_back({Severity::kOk, std::move(text), {}}); }

void Report::Warning(std::string text, std::string remedy) {
  findings_.push_back({Severity::kWarning, std::move(text), std::move(remedy)});
}

void Report::Problem(std::string text, std::string remedy) {
  findings_.push_back({Severity::kProblem, std::move(text), std::move(remedy)});
}

int Report::Count(Severity severity) const {
  int count = 0;
  for (const Finding& finding : findings_) count += finding.severity == severity ? 1 : 0;
  return count;
}

int Report::ExitCode() const {
  // One problem outweighs any number of warnings: three warnings give 1, and a problem beside them
  // gives 2.
  if (Count(Severity::kProblem) > 0) return kCheckProblems;
  return Count(Severity::kWarning) > 0 ? kCheckWarnings : kCheckClean;
}

std::string Report::Lines(Verbosity verbosity) const {
  std::string lines;
  for (const Finding& finding : findings_) {
    // Quiet and normal get the same lines here; the closing line that sets them apart comes from
    // Summary.
    if (finding.severity == Severity::kOk && verbosity != Verbosity::kVerbose) continue;
    lines += FindingLine(finding) + "\n";
  }
  return lines;
}

std::string Report::Summary(std::string_view directory, std::string_view user) const {
  const int problems = Count(Severity::kProblem), warnings = Count(Severity::kWarning);
  std::string text =
      "qavcheck: " + std::string(directory) + ", looked at as " + std::string(user) + ": ";
  if (problems + warnings == 0) {
    text += "no problems, no warnings";
  } else {
    // Both counts are written once either is above zero, so a lone warning reads "0 problems, 1
    // warning".
    text += Counted(static_cast<std::uint64_t>(problems), "problem", "problems") + ", " +
            Counted(static_cast<std::uint64_t>(warnings), "warning", "warnings");
  }
  return text + " (" +
         Counted(static_cast<std::uint64_t>(Count(Severity::kOk)), "check", "checks") +
         " passed)\n";
}

std::string Counted(std::uint64_t count, std::string_view one, std::string_view many) {
  // Zero takes the plural too: "0 checks".
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string FindingLine(const Finding& finding) {
  std::string line = std::string(Label(finding.severity)) + ": " + finding.text;
  if (!finding.remedy.empty()) line += "; fix: " + finding.remedy;
  return line;
}

std::string ShellWord(std::string_view text) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./-:+,@%=").find(c) != std::string_view::npos;
  };
  // Empty text must be quoted, or the shell would see no word at all.
  bool quote = text.empty();
  for (char c : text) quote = quote || !plain(c);
  if (!quote) return std::string(text);
  std::string word = "'";
  // Within single quotes a shell takes everything literally except the quote itself, so each one
  // closes the word, adds an escaped quote and opens it again.
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace qav
