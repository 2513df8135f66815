// One line per night for the system log: what the night did, or why it could not.
#include "maint/night_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "data/category.h"
#include "maint/maintenance_run.h"
#include "maint/night_test_fixture.h"
#include "process/program.h"
#include "testing/holding_process.h"

namespace qav {
namespace {

using test::AdBytes;
using test::MakeAd;
using test::StatsBytes;

struct Line {
  bool failed;
  std::string text;
};

// Keeps the lines in memory, so a test can check how many were written and with which flag.
class KeptLog final : public NightLog {
 public:
  void Write(bool failed, const std::string& line) override { lines.push_back({failed, line}); }
  std::vector<Line> lines;
};

// Three ads in each of the sixteen files, one of which expires: 48 ads aged, 16 dropped, and
// LiveAdCount going from 100 to 84.
void WriteNight() {
  for (const Category& category : kCategoryTable) {
    WriteFileBytes(category.AdFileName, AdBytes({MakeAd(1, 1), MakeAd(5, 2), MakeAd(9, 3)}));
  }
  WriteFileBytes("STATS.DAT", StatsBytes(0, 100, 0));
}

// The night's line, and whether the run ended with an exception (which it lets through).
Line NightLine(std::chrono::milliseconds busy_wait = std::chrono::seconds(1)) {
  KeptLog log;
  NightOptions options;
  options.log = &log;
  options.busy_wait = busy_wait;
  TestConsole test;
  try {
    RunMaintenanceWith(test.console, HostFiles(), options);
  } catch (const RunEnd&) {
  }
  // EXPECT_EQ lets the function go on, so an empty log still needs a value to return.
  EXPECT_EQ(log.lines.size(), 1u);
  return log.lines.empty() ? Line{} : log.lines.front();
}

TEST(NightLog, OneLineWhateverTheEnd) {
  ScopedTempDir dir;
  WriteNight();
  Line night = NightLine();
  EXPECT_FALSE(night.failed);
  EXPECT_TRUE(
      std::regex_match(night.text, std::regex("16 files aged, 48 ads aged, 16 expired, LiveAdCount "
                                              "100 -> 84, [0-9]+\\.[0-9][0-9] s")))
      << night.text;

  Line done = NightLine();
  EXPECT_FALSE(done.failed);
  EXPECT_EQ(done.text.rfind("tonight's night is done: every ad file was aged today", 0), 0u)
      << done.text;

  std::filesystem::remove(".qav.night");
  std::filesystem::remove("GARAGE.DAT");
  Line failed = NightLine();
  EXPECT_TRUE(failed.failed);
  // The whole path is the one the host's files were first asked under (a test's directory).
  EXPECT_EQ(failed.text, "cannot open " + HostFiles().Drives().current_directory +
                             "/GARAGE.DAT: No such file or directory (DOS error 2)");

  WriteFileBytes("GARAGE.DAT", "");
  test::HoldingProcess door([] { return open("FREE.DAT", O_WRONLY) >= 0; });
  ASSERT_TRUE(door.ready());
  Line held = NightLine(std::chrono::milliseconds(50));
  EXPECT_TRUE(held.failed);
  // The night's own line first, then what kept it from a file.
  EXPECT_EQ(held.text.rfind("15 files aged, ", 0), 0u) << held.text;
  EXPECT_NE(held.text.find("; FREE.DAT is held open for writing by "), std::string::npos)
      << held.text;
}

// A sysop at a terminal gets the log's line on standard error after a night that ended well;
// after a night that was done already, or one that left a file held, only what it says anyway.
TEST(NightLog, TheLineGoesToTheSysopToo) {
  ScopedTempDir dir;
  WriteNight();
  auto said = [](bool line_to_sysop, std::vector<Line>* logged) {
    KeptLog log;
    NightOptions options;
    options.log = &log;
    options.busy_wait = std::chrono::milliseconds(50);
    options.line_to_sysop = line_to_sysop;
    TestConsole test;
    std::string text = "(nothing)";
    try {
      RunMaintenanceWith(test.console, HostFiles(), options);
    } catch (const RunRefused& refused) {
      text = std::to_string(refused.code) + " " + refused.message;
    }
    *logged = log.lines;
    return text;
  };
  std::vector<Line> logged;
  const std::string night = said(true, &logged);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(night, "0 qavmaint: " + logged[0].text);
  EXPECT_EQ(logged[0].text.rfind("16 files aged, 48 ads aged, 16 expired, ", 0), 0u);
  EXPECT_EQ(said(true, &logged).rfind("0 qavmaint: tonight's night is done: ", 0), 0u);
  EXPECT_EQ(said(true, &logged).find("files aged"), std::string::npos);

  std::filesystem::remove(".qav.night");
  EXPECT_EQ(said(false, &logged), "(nothing)") << "a night under cron says nothing";

  std::filesystem::remove(".qav.night");
  test::HoldingProcess door([] { return open("FREE.DAT", O_WRONLY) >= 0; });
  ASSERT_TRUE(door.ready());
  const std::string held = said(true, &logged);
  EXPECT_EQ(held.rfind("75 qavmaint: FREE.DAT is held open for writing by ", 0), 0u) << held;
  EXPECT_EQ(held.find("files aged"), std::string::npos) << held;
}

}  // namespace
}  // namespace qav
