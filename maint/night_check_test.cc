// Before the night changes anything it looks at every file it needs: one that is not fit stops
// the run as the night would have stopped at it, and no ad file is aged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "data/category.h"
#include "maint/maintenance_run.h"
#include "maint/night_test_fixture.h"
#include "night/directory_look.h"
#include "process/diagnostic.h"
#include "process/program.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using test::AdBytes;
using test::MakeAd;
using test::StatsBytes;

// Ads in every file, some expiring, so a night that went ahead would change each one.
std::map<std::string, std::string> WriteNight() {
  std::map<std::string, std::string> files;
  for (const Category& category : kCategoryTable) {
    std::string name(category.AdFileName);
    files[name] = AdBytes({MakeAd(3, category.position), MakeAd(1, 100 + category.position)});
    WriteFileBytes(name, files[name]);
  }
  files["STATS.DAT"] = StatsBytes(1, 32, 2);
  WriteFileBytes("STATS.DAT", files["STATS.DAT"]);
  return files;
}

struct Unfit {
  const char* name;
  std::function<void(const std::string&)> make;
  int code;
  const char* cause;
};

const Unfit kUnfitAdFiles[] = {
    {"missing", [](const std::string& file) { fs::remove(file); }, 2, "No such file or directory"},
    {"read-only", [](const std::string& file) { MakeReadOnly(file); }, 5,
     "the file is read-only (no owner-write permission)"},
    {"a directory",
     [](const std::string& file) {
       fs::remove(file);
       fs::create_directory(file);
     },
     5, "Is a directory"},
    {"a FIFO",
     [](const std::string& file) {
       fs::remove(file);
       mkfifo(file.c_str(), 0644);
     },
     5, "it is not a regular file"},
};

// The run as cron has it: its exit code, and the files left as they were.
void ExpectStoppedBeforeAnyChange(const std::map<std::string, std::string>& before,
                                  const std::string& unfit, int code, const char* cause) {
  test::StatusConsole test;
  std::string diagnostic;
  int exit = 0;
  try {
    RunMaintenance(test.console, HostFiles());
  } catch (const RunTimeError& error) {
    exit = error.code;
    diagnostic = RunTimeErrorDiagnostic("qavmaint", error, HostFiles());
  }
  EXPECT_EQ(exit, code);
  EXPECT_NE(diagnostic.find(unfit + ": " + cause), std::string::npos) << diagnostic;
  EXPECT_EQ(test.screen().Text(25, 10, 33),
            ("Opening " + unfit + "...") + std::string(33 - 11 - unfit.size(), ' '));
  EXPECT_EQ(test.screen().Text(25, 15, unfit.size()), unfit);
  EXPECT_EQ(test.screen().At(25, 15).attribute, 0x02);
  // Nothing before the unfit file was looked at on the screen, nothing after it either.
  EXPECT_EQ(test.presenter.status_texts, std::vector<std::string>{"Opening " + unfit + "..."});
  for (const auto& [name, bytes] : before) {
    SCOPED_TRACE(name);
    if (name == unfit || !fs::is_regular_file(name)) continue;
    EXPECT_EQ(ReadFileBytes(name), bytes);
  }
  EXPECT_FALSE(fs::exists(".qav.night")) << "a night that changed nothing kept a record";
  EXPECT_FALSE(fs::exists("TEMP.DAT"));
}

TEST(DirectoryLook, AnUnfitAdFileAtAnyPositionStopsTheNightBeforeAnyChange) {
  for (const Category& category : kCategoryTable) {
    const std::string name(category.AdFileName);
    for (const Unfit& unfit : kUnfitAdFiles) {
      SCOPED_TRACE(name + " " + unfit.name);
      ScopedTempDir dir;
      std::map<std::string, std::string> before = WriteNight();
      unfit.make(name);
      ExpectStoppedBeforeAnyChange(before, name, unfit.code, unfit.cause);
    }
  }
}

// STATS.DAT is needed by any night that drops an ad: a night that could not keep it would have
// stopped at its first drop, after the files before were aged.
TEST(DirectoryLook, AnUnfitStatsFileStopsTheNightBeforeAnyChange) {
  const Unfit kUnfitStats[] = {
      kUnfitAdFiles[0],
      kUnfitAdFiles[1],
      kUnfitAdFiles[2],
      {"five bytes", [](const std::string& file) { WriteFileBytes(file, "12345"); }, 100,
       "the file ends inside a record"},
      {"empty", [](const std::string& file) { WriteFileBytes(file, ""); }, 100,
       "the file ends inside a record"},
  };
  for (const Unfit& unfit : kUnfitStats) {
    SCOPED_TRACE(unfit.name);
    ScopedTempDir dir;
    std::map<std::string, std::string> before = WriteNight();
    unfit.make("STATS.DAT");
    ExpectStoppedBeforeAnyChange(before, "STATS.DAT", unfit.code, unfit.cause);
  }
}

// Beside a TEMP.DAT kept from a night cut short, an ad file that is there but not a regular
// file is told as what it is, never as missing.
TEST(DirectoryLook, ANonRegularAdFileBesideAKeptTempIsNoMissingFile) {
  for (const Unfit& unfit : {kUnfitAdFiles[2], kUnfitAdFiles[3]}) {
    SCOPED_TRACE(unfit.name);
    ScopedTempDir dir;
    std::map<std::string, std::string> before = WriteNight();
    const std::string kept = AdBytes({MakeAd(5, 77)});
    WriteFileBytes("TEMP.DAT", kept);
    unfit.make("GARAGE.DAT");
    test::StatusConsole test;
    int code = 0;
    std::string cause;
    try {
      RunMaintenance(test.console, HostFiles());
    } catch (const RunTimeError& error) {
      code = error.code;
      cause = error.failure ? error.failure->cause : "";
    }
    EXPECT_EQ(code, 5);
    EXPECT_EQ(cause, unfit.cause);
    EXPECT_EQ(ReadFileBytes("TEMP.DAT"), kept);
    EXPECT_EQ(ReadFileBytes("COMMLST.DAT"), before["COMMLST.DAT"]);
  }
}

// A door rewriting STATS.DAT cuts it to nothing for a moment: that is no unfit file, and the
// look waits for the door's write.
TEST(DirectoryLook, StatsCutForAMomentIsLookedAtAgain) {
  ScopedTempDir dir;
  WriteNight();
  WriteFileBytes("STATS.DAT", "");
  pid_t door = fork();
  if (door == 0) {
    usleep(20000);
    WriteFileBytes("STATS.DAT", StatsBytes(1, 32, 2));
    _exit(0);
  }
  DirectoryLook look = LookAtDirectory(HostFiles(), {}, {}, LookDepth::kNight);
  waitpid(door, nullptr, 0);
  EXPECT_TRUE(look.stats.status.ok());
  ASSERT_TRUE(look.stats_bytes.has_value());
  EXPECT_EQ(look.stats_bytes->LiveAdCount(), 32);
}

}  // namespace
}  // namespace qav
