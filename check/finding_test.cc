/*
 * Pins the exact wording and exit codes of a report as findings of rising severity are added to
 * it, and the quoting of words meant for a shell. The report is one object throughout, so each
 * expectation depends on the findings added before it.
 */
#include "check/finding.h"

#include <gtest/gtest.h>

namespace qav {
namespace {

TEST(Report, LinesExitCodeAndSummary) {
  Report report;
  report.Ok("the lock file is bbs's alone");
  EXPECT_EQ(report.ExitCode(), kCheckClean);
  // A passed check leaves the quiet lines empty, yet the summary still counts it.
  EXPECT_EQ(report.Lines(Verbosity::kQuiet), "");
  EXPECT_EQ(report.Summary("/q", "bbs"),
            "qavcheck: /q, looked at as bbs: no problems, no warnings (1 check passed)\n");
  report.Warning("TEMP.DAT was left", "rm /q/TEMP.DAT");
  EXPECT_EQ(report.ExitCode(), kCheckWarnings);
  report.Problem("the clock is behind");
  // The earlier warning is still in the report, so this shows the problem taking precedence.
  EXPECT_EQ(report.ExitCode(), kCheckProblems);
  const std::string quiet =
      "warning: TEMP.DAT was left; fix: rm /q/TEMP.DAT\nproblem: the clock is behind\n";
  EXPECT_EQ(report.Lines(Verbosity::kQuiet), quiet);
  EXPECT_EQ(report.Lines(Verbosity::kNormal), quiet);
  EXPECT_EQ(report.Lines(Verbosity::kVerbose), "ok: the lock file is bbs's alone\n" + quiet);
  EXPECT_EQ(report.Summary("/q", "bbs"),
            "qavcheck: /q, looked at as bbs: 1 problem, 1 warning (1 check passed)\n");
}

TEST(ShellWord, QuotedWhereTheShellWouldSplitOrExpand) {
  EXPECT_EQ(ShellWord("/srv/bbs/qav/GARAGE.DAT"), "/srv/bbs/qav/GARAGE.DAT");
  EXPECT_EQ(ShellWord("/srv/bbs/qav/L&F.DAT"), "'/srv/bbs/qav/L&F.DAT'");
  EXPECT_EQ(ShellWord("/srv/my qav"), "'/srv/my qav'");
  // The C++ literal doubles the backslash; the word itself holds one.
  EXPECT_EQ(ShellWord("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellWord(""), "''");
}

}  // namespace
}  // namespace qav
