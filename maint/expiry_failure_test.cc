// A failing file operation stops the night at that step: the status line names it, the ad files
// before are done, the one being worked on and those after are as they were; LiveAdCount takes
// the drops of the files done, at once or by the next run, exactly once.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/category.h"
#include "files/run_time_error.h"
#include "maint/ad_file_night.h"
#include "maint/maintenance_run.h"
#include "maint/night_test_fixture.h"
#include "process/program.h"
#include "testing/console_fakes.h"

namespace qav {
namespace {

using test::AdBytes;
using test::AgedBytes;
using test::MakeAd;
using test::StatsBytes;

constexpr std::string_view kFailingFile = "FREE.DAT";  // position 3

// Ads in every file; nothing expires before FREE.DAT, whose first ads fill more than a block
// of survivors (so one block is written before its first ad expires).
std::map<std::string, std::string> WriteNight() {
  std::map<std::string, std::string> files;
  std::uint32_t seed = 0;
  for (const Category& category : kCategoryTable) {
    std::vector<AdRecord> ads;
    if (category.AdFileName == kFailingFile) {
      for (std::size_t i = 0; i < kAdBlockRecords + 6; ++i) ads.push_back(MakeAd(5, ++seed));
      ads.push_back(MakeAd(1, ++seed));
      ads.push_back(MakeAd(6, ++seed));
    } else {
      for (std::int16_t days : {4, 2, 7}) ads.push_back(MakeAd(days, ++seed));
      if (category.position > 3) ads.push_back(MakeAd(1, ++seed));
    }
    std::string name(category.AdFileName);
    files[name] = AdBytes(ads);
    WriteFileBytes(name, files[name]);
  }
  WriteFileBytes("STATS.DAT", StatsBytes(3, 40, 4));
  return files;
}

TEST(ExpiryPassFailure, StopsAtTheFailingStepWithTheFilesIntact) {
  struct Case {
    const char* name;
    std::function<void(FaultyFileSystem&)> fault;
    int code;
    std::string status;
    // The file on the file line, and the last position done when the night stopped.
    std::string_view file = kFailingFile;
    int done_through = 2;
  };
  // Fails the operations of FREE.DAT's night that `fails` picks with `code`.
  auto failing = [](DosError code, std::function<bool(const FileOperation&)> fails) {
    return [code, fails](FaultyFileSystem& files) {
      files.before = [code, fails, &files](const FileOperation& operation) {
        return test::AdFileWorkedOn(files) == kFailingFile && fails(operation) ? code : kOk;
      };
    };
  };
  auto temp_write_fails_from = [&](std::uint64_t offset) {
    return failing(kDiskWriteError, [offset](const FileOperation& operation) {
      return operation.name == "Write" && operation.file == "TEMP.DAT" &&
             operation.offset >= offset;
    });
  };
  const Case kCases[] = {
      {"TEMP.DAT refused",
       failing(kAccessDenied,
               [](const FileOperation& operation) {
                 return operation.name.starts_with("CreateReplacement ");
               }),
       5, "Creating TEMP.DAT..."},
      // LiveAdCount comes off once the files are in place, after the last of them.
      {"STATS.DAT's new file fails",
       [](FaultyFileSystem& files) {
         files.before = [](const FileOperation& operation) {
           return operation.name == "Write" && operation.file == ".qav.stats.new" ? kGeneralFailure
                                                                                  : kOk;
         };
       },
       162, "Renaming TEMP.DAT...", "PETS.DAT", 16},
      {"disk full in the first block", temp_write_fails_from(0), 101,
       "Writing Record To TEMP.DAT..."},
      // Survivors are written once a read's last ad is done, under that ad's text.
      {"disk full at a later write", temp_write_fails_from(1), 101,
       "Writing Record To TEMP.DAT..."},
      {"rename refused",
       failing(
           kAccessDenied,
           [](const FileOperation& operation) { return operation.name == "PutInPlace FREE.DAT"; }),
       5, "Renaming TEMP.DAT..."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    std::map<std::string, std::string> before = WriteNight();
    FaultyFileSystem files;
    c.fault(files);
    TestConsole test;
    int code = 0;
    try {
      RunMaintenance(test.console, files);
    } catch (const RunTimeError& error) {
      code = error.code;
    }
    EXPECT_EQ(code, c.code);
    std::string status = test.screen().Text(25, 10, 33);
    EXPECT_EQ(status.substr(0, status.find_last_not_of(' ') + 1), c.status);
    EXPECT_EQ(test.screen().Text(25, 15, c.file.size()), c.file);

    int dropped = 0;
    for (const Category& category : kCategoryTable) {
      std::string name(category.AdFileName);
      SCOPED_TRACE(name);
      bool done = category.position <= c.done_through;
      EXPECT_TRUE(ReadFileBytes(name) == (done ? AgedBytes(before[name]) : before[name]));
      AgedBytes(before[name], &dropped);
    }
    // What a stopped night leaves in TEMP.DAT is a work copy: never more than the ads of the
    // failing file that had survived so far, as whole records.
    if (std::filesystem::exists("TEMP.DAT")) {
      std::string temp = ReadFileBytes("TEMP.DAT");
      std::string aged = AgedBytes(before["FREE.DAT"]);
      EXPECT_EQ(temp.size() % AdRecord::kSize, 0u);
      EXPECT_TRUE(aged.compare(0, temp.size(), temp) == 0);
    }
    // The next night finishes this one: every file aged once, every drop off LiveAdCount once.
    TestConsole next;
    try {
      RunMaintenance(next.console, HostFiles());
    } catch (const RunRefused& done) {
      EXPECT_EQ(done.code, 0) << done.message;
    }
    for (const Category& category : kCategoryTable) {
      std::string name(category.AdFileName);
      EXPECT_TRUE(ReadFileBytes(name) == AgedBytes(before[name])) << name;
    }
    EXPECT_EQ(ReadFileBytes("STATS.DAT"),
              StatsBytes(3, static_cast<std::int16_t>(40 - dropped), 4));
  }
}

}  // namespace
}  // namespace qav
