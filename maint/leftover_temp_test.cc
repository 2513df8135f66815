#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/category.h"
#include "files/run_time_error.h"
#include "maint/maintenance_run.h"
#include "maint/night_test_fixture.h"
#include "process/program.h"
#include "testing/console_fakes.h"
#include "testing/test_support.h"

namespace qav {
namespace {

using test::AdBytes;
using test::AgedBytes;
using test::MakeAd;

std::map<std::string, std::string> WriteAdFiles() {
  std::map<std::string, std::string> files;
  for (const Category& category : kCategoryTable) {
    std::string name(category.AdFileName);
    files[name] = AdBytes({MakeAd(static_cast<std::int16_t>(category.position + 1), 1)});
    WriteFileBytes(name, files[name]);
  }
  WriteFileBytes("STATS.DAT", test::StatsBytes(0, 0, 0));
  return files;
}

// TEMP.DAT is never renamed into a missing ad file on a guess: the night stops before any
// change, names the first missing file, and leaves TEMP.DAT to the sysop.
TEST(LeftoverTemp, MissingAdFileBesideTempStopsTheNightBeforeAnyChange) {
  struct Case {
    const char* name;
    std::vector<std::string> missing;
  };
  const Case kCases[] = {{"one missing", {"FLEA.DAT"}}, {"two missing", {"FREE.DAT", "FLEA.DAT"}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    std::map<std::string, std::string> before = WriteAdFiles();
    for (const std::string& name : c.missing) std::filesystem::remove(name);
    const std::string left_over = AdBytes({MakeAd(5, 77)});
    WriteFileBytes("TEMP.DAT", left_over);
    TestConsole test;
    int code = 0;
    std::string note;
    try {
      RunMaintenance(test.console, HostFiles());
    } catch (const RunTimeError& error) {
      code = error.code;
      if (error.failure) note = error.failure->cause;
    }
    const std::string& first = c.missing.front();
    EXPECT_EQ(code, 2);
    EXPECT_NE(note.find("TEMP.DAT is kept"), std::string::npos) << note;
    EXPECT_NE(note.find("ads of " + first + " from an interrupted night"), std::string::npos)
        << note;
    EXPECT_EQ(test.screen().Text(25, 10, 12 + first.size()), "Opening " + first + "... ");
    EXPECT_EQ(test.screen().Text(25, 15, first.size()), first);
    EXPECT_EQ(ReadFileBytes("TEMP.DAT"), left_over);
    for (auto& [name, bytes] : before) {
      SCOPED_TRACE(name);
      if (std::filesystem::exists(name)) {
        EXPECT_EQ(ReadFileBytes(name), bytes);
      }
    }
  }
}

// Without a TEMP.DAT a missing ad file stops the night at that file too, before any change, as
// any unfit file does; beside sixteen ad files TEMP.DAT is an old work copy, made afresh for the
// first file.
TEST(LeftoverTemp, OtherwiseTheNightGoesAsUsual) {
  {
    ScopedTempDir dir;
    std::map<std::string, std::string> before = WriteAdFiles();
    std::filesystem::remove("FLEA.DAT");
    TestConsole test;
    EXPECT_EQ(RunWithConsole(test.console, HostFiles(), RunMaintenance), 2);
    EXPECT_EQ(ReadFileBytes("FORSALE.DAT"), before["FORSALE.DAT"]);
    EXPECT_EQ(ReadFileBytes("PETS.DAT"), before["PETS.DAT"]);
  }
  ScopedTempDir dir;
  std::map<std::string, std::string> before = WriteAdFiles();
  WriteFileBytes("TEMP.DAT", "a stale part of some night's work");
  test::StatusConsole test;
  ASSERT_EQ(RunWithConsole(test.console, HostFiles(), RunMaintenance), 0);
  EXPECT_FALSE(std::filesystem::exists("TEMP.DAT"));
  for (auto& [name, bytes] : before) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFileBytes(name), AgedBytes(bytes));
  }
  EXPECT_EQ(test.presenter.status_texts[0], "Opening COMMLST.DAT...");
}

// A TEMP.DAT the night cannot remove (a directory someone made there) stops the night at its
// first file with the cause of the remove, not with the "File exists" of the new file's
// making, and changes no ad file.
TEST(LeftoverTemp, ATempTheNightCannotRemoveIsNamedWithItsCause) {
  ScopedTempDir dir;
  std::map<std::string, std::string> before = WriteAdFiles();
  std::filesystem::create_directory("TEMP.DAT");
  WriteFileBytes("TEMP.DAT/kept", "a sysop's");
  TestConsole test;
  int code = 0;
  std::string said;
  try {
    RunMaintenance(test.console, HostFiles());
  } catch (const RunTimeError& error) {
    code = error.code;
    if (error.failure) said = error.failure->operation + " " + error.failure->cause;
  }
  EXPECT_EQ(code, 5);
  EXPECT_EQ(said, "remove Is a directory");
  EXPECT_EQ(ReadFileBytes("TEMP.DAT/kept"), "a sysop's");
  for (auto& [name, bytes] : before) EXPECT_EQ(ReadFileBytes(name), bytes) << name;
}

}  // namespace
}  // namespace qav
