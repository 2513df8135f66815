/*
 * Sets up a directory with TEMP.DAT beside one, two or no missing ad files and checks what becomes
 * of each file. The first and last tests go through a whole maintenance run, to show that recovery
 * comes before the aging; the middle one calls RecoverTempFile alone and catches its error itself.
 */
#include "maint/temp_recovery.h"

#include <gtest/gtest.h>

#include <map>

#include "data/category.h"
#include "files/run_time_error.h"
#include "maint/ad_fixtures.h"
#include "maint/maintenance_run.h"
#include "process/program.h"
#include "testing/console_fakes.h"

namespace qav {
namespace {

using test::AdBytes;
using test::AgedBytes;
using test::MakeAd;

std::map<std::string, std::string> WriteAdFiles() {
  std::map<std::string, std::string> files;
  for (const Category& category : CategoryTable) {
    std::string name(category.AdFileName);
    // Position 1 gets 2 days and later ones more, so no ad written here runs out in a single
    // night.
    files[name] = AdBytes({MakeAd(static_cast<std::int16_t>(category.position + 1), 1)});
    WriteFileBytes(name, files[name]);
  }
  WriteFileBytes("STATS.DAT", test::StatsBytes(0, 0, 0));
  return files;
}

TEST(TempRecovery, LoneMissingAdFileComesBackFromTempAndIsAged) {
  ScopedTempDir dir;
  std::map<std::string, std::string> before = WriteAdFiles();
  // Seeds 77 and 78 give bytes unlike the removed file's, so the match below proves the ads came
  // from TEMP.DAT. The ad with 1 day left expires in the same run, which shows the recovered file
  // was aged too.
  std::string left_over = AdBytes({MakeAd(5, 77), MakeAd(1, 78)});
  std::filesystem::remove("GARAGE.DAT");
  WriteFileBytes("TEMP.DAT", left_over);
  test::RecordingConsole test;
  ASSERT_EQ(RunWithConsole(test.console, HostFiles(), RunMaintenance), 0);

  EXPECT_EQ(ReadFileBytes("GARAGE.DAT"), AgedBytes(left_over));
  EXPECT_EQ(ReadFileBytes("PETS.DAT"), AgedBytes(before["PETS.DAT"]));
  EXPECT_FALSE(std::filesystem::exists("TEMP.DAT"));
  ASSERT_GE(test.recorder.status_texts.size(), 2u);
  EXPECT_EQ(test.recorder.status_texts[0], "Renaming TEMP.DAT...");
  EXPECT_EQ(test.recorder.file_texts[0], "GARAGE.DAT");
  EXPECT_EQ(test.recorder.status_texts[1], "Opening COMMLST.DAT...");
}

TEST(TempRecovery, TwoMissingStopsTheNightBeforeAnyChange) {
  ScopedTempDir dir;
  std::map<std::string, std::string> before = WriteAdFiles();
  std::filesystem::remove("FREE.DAT");
  // FREE.DAT comes first in the table though FLEA.DAT comes first in the alphabet, so the name
  // shown below pins the table's order.
  std::filesystem::remove("FLEA.DAT");
  WriteFileBytes("TEMP.DAT", AdBytes({MakeAd(5, 77)}));
  TestConsole test;
  int code = 0;
  try {
    RecoverTempFile(test.console, HostFiles());
  } catch (const RunTimeError& error) {
    code = error.code;
  }
  EXPECT_EQ(code, 2);
  EXPECT_EQ(test.screen().Text(25, 10, 20), "Opening FREE.DAT... ");
  EXPECT_EQ(test.screen().Text(25, 15, 9), "FREE.DAT ");
  EXPECT_EQ(ReadFileBytes("TEMP.DAT"), AdBytes({MakeAd(5, 77)}));
  for (auto& [name, bytes] : before) {
    SCOPED_TRACE(name);
    if (name == "FREE.DAT" || name == "FLEA.DAT") continue;
    EXPECT_EQ(ReadFileBytes(name), bytes);
  }
}

TEST(TempRecovery, StaleTempBesideCompleteFilesIsOverwritten) {
  ScopedTempDir dir;
  std::map<std::string, std::string> before = WriteAdFiles();
  WriteFileBytes("TEMP.DAT", "a stale part of some night's work");
  test::RecordingConsole test;
  ASSERT_EQ(RunWithConsole(test.console, HostFiles(), RunMaintenance), 0);
  EXPECT_FALSE(std::filesystem::exists("TEMP.DAT"));
  for (auto& [name, bytes] : before) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFileBytes(name), AgedBytes(bytes));
  }
  // The first text is the pass's own, so no renaming was tried.
  EXPECT_EQ(test.recorder.status_texts[0], "Opening COMMLST.DAT...");
}

}  // namespace
}  // namespace qav
