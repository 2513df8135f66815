// The ad files' new names go on the disk with one sync of the QAV directory after the last
// rename. Until then the record names each new file and says none of them aged, so a night cut
// off before that sync (or a power loss that takes the renames with it) is settled by the next
// run from the files under the names: each file aged once, its drops off LiveAdCount once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "data/category.h"
#include "data/qav_directory.h"
#include "files/run_time_error.h"
#include "maint/maintenance_run.h"
#include "maint/night_test_fixture.h"
#include "night/night_record.h"
#include "process/program.h"
#include "testing/console_fakes.h"

namespace qav {
namespace {

using test::AdBytes;
using test::MakeAd;
using test::StatsBytes;

int NightCode(FileSystem& files) {
  TestConsole test;
  try {
    RunMaintenance(test.console, files);
  } catch (const RunTimeError& error) {
    return error.code;
  } catch (const RunRefused& refused) {
    return refused.code;
  }
  return 0;
}

void WriteNight() {
  test::WriteEmptyAdFiles();
  WriteFileBytes("MISC.DAT", AdBytes({MakeAd(3, 1), MakeAd(1, 2)}));
  WriteFileBytes("FREE.DAT", AdBytes({MakeAd(1, 3), MakeAd(2, 4)}));
  WriteFileBytes("STATS.DAT", StatsBytes(0, 9, 0));
}

bool IsAdFileRename(const std::string& operation) {
  return std::any_of(kCategoryTable.begin(), kCategoryTable.end(), [&](const Category& c) {
    return operation == "PutInPlace " + std::string(c.AdFileName);
  });
}

// Whenever the record goes on the disk, every ad file renamed since the directory's last sync
// is still named there as under way, its new file the one under its name, and not aged: the
// record settles a rename only once the directory holds it.
TEST(SettledRenames, TheRecordSaysAFileAgedOnlyOnceItsNameIsOnTheDisk) {
  ScopedTempDir dir;
  WriteNight();
  FaultyFileSystem files(HostFiles(), 0, kOk);
  std::vector<std::string> unsynced;
  std::string last;
  int looks = 0;
  auto look = [&] {
    ++looks;
    const NightRecord record = NightRecordFile::ReadOnly(HostFiles());
    for (const std::string& name : unsynced) {
      SCOPED_TRACE(name);
      const AdFileEntry& entry = record.File(name);
      FileFacts under_the_name;
      EXPECT_TRUE(HostFiles().Examine(name, &under_the_name).ok());
      ASSERT_TRUE(entry.replacing.has_value()) << "settled before its name was on the disk";
      EXPECT_EQ(entry.replacing->new_file, FileIdentity::Of(under_the_name));
      EXPECT_EQ(entry.aged.utc, 0);
    }
  };
  files.before = [&](const FileOperation& operation) {
    // The record as the last write left it on the disk.
    if (last.starts_with("SyncData .qav.night")) look();
    if (IsAdFileRename(operation.name)) unsynced.push_back(operation.name.substr(11));
    if (operation.name == "SyncDirectory") unsynced.clear();
    last = operation.name;
    return kOk;
  };
  ASSERT_EQ(NightCode(files), 0);
  look();
  EXPECT_GT(looks, 16);
  EXPECT_EQ(ReadFileBytes("MISC.DAT"), AdBytes({MakeAd(2, 1)}));
  EXPECT_EQ(test::LiveAdCountIn("STATS.DAT"), 7);
  EXPECT_TRUE(NightRecordFile::ReadOnly(HostFiles()).File("MISC.DAT").aged.utc > 0);
}

// A night stopped at that sync, or one whose renames a power loss took back: the next run takes
// each file as the name shows it, aged when its new file has the name, never twice.
TEST(SettledRenames, ANightCutOffBeforeTheSyncIsSettledByTheNextFromTheNames) {
  ScopedTempDir dir;
  WriteNight();
  FaultyFileSystem files(HostFiles(), 0, kOk);
  bool renamed = false;
  files.before = [&](const FileOperation& operation) {
    renamed = renamed || IsAdFileRename(operation.name);
    return renamed && operation.name == "SyncDirectory" ? kGeneralFailure : kOk;
  };
  EXPECT_EQ(NightCode(files), kGeneralFailure);
  EXPECT_EQ(test::LiveAdCountIn("STATS.DAT"), 9);

  ASSERT_EQ(NightCode(HostFiles()), 0);
  EXPECT_EQ(ReadFileBytes("MISC.DAT"), AdBytes({MakeAd(2, 1)}));
  EXPECT_EQ(ReadFileBytes("FREE.DAT"), AdBytes({MakeAd(1, 4)}));
  EXPECT_EQ(test::LiveAdCountIn("STATS.DAT"), 7);
  for (const Category& category : kCategoryTable) {
    SCOPED_TRACE(category.AdFileName);
    EXPECT_FALSE(std::filesystem::exists(KeptOldName(category.AdFileName)));
  }
}

}  // namespace
}  // namespace qav
