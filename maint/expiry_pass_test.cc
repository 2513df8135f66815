#include "maint/expiry_pass.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/category.h"
#include "files/run_time_error.h"
#include "maint/maintenance_run.h"
#include "maint/night_test_fixture.h"
#include "night/night_record.h"
#include "process/program.h"
#include "testing/console_fakes.h"
#include "testing/faulty_file_system.h"

namespace qav {
namespace {

using test::AdBytes;
using test::AgedBytes;
using test::MakeAd;
using test::StatsBytes;

// The DOS code the night ended with; 0 when it completed (its lines for the sysop in `*said`).
int PassCode(Console& console, FileSystem& files, std::string* said = nullptr) {
  try {
    RunMaintenance(console, files);
  } catch (const RunTimeError& error) {
    return error.code;
  } catch (const RunRefused& refused) {
    if (said != nullptr) *said = refused.message;
    return refused.code;
  }
  return 0;
}

TEST(ExpiryPass, AgesEachAdByOneDay) {
  struct Case {
    std::int16_t before;
    bool kept;
    std::int16_t after;
  };
  const Case kCases[] = {
      {1, false, 0},  {2, true, 1},         {0, false, 0},
      {-5, false, 0}, {32767, true, 32766}, {-32768, true, 32767},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.before);
    ScopedTempDir dir;
    test::WriteEmptyAdFiles();
    AdRecord ad = MakeAd(c.before, 7);
    WriteFileBytes("FORSALE.DAT", AdBytes({ad}));
    WriteFileBytes("STATS.DAT", StatsBytes(1111, 5, 2222));
    TestConsole test;
    ASSERT_EQ(PassCode(test.console, HostFiles()), 0);

    AdRecord aged = ad;
    aged.SetDaysLeft(c.after);
    EXPECT_EQ(ReadFileBytes("FORSALE.DAT"), c.kept ? AdBytes({aged}) : "");
    EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(1111, c.kept ? 5 : 4, 2222));
    EXPECT_FALSE(std::filesystem::exists("TEMP.DAT"));
  }
}

// Many ads over several blocks, with door bytes of every value: each survivor's bytes come
// through as they were but for DaysLeft, in order, and LiveAdCount falls by every drop.
TEST(ExpiryPass, SurvivorsKeepTheirBytesAndOrder) {
  if (!LeasesWork(std::filesystem::temp_directory_path()))
    GTEST_SKIP() << "no leases here: the doors are only heard";
  const std::int16_t kDays[] = {3, 1, 2, 0, 5, -5, 32767, -32768, 2, 2};
  ScopedTempDir dir;
  test::WriteEmptyAdFiles();
  std::vector<AdRecord> misc, autos;
  for (std::uint32_t i = 0; i < 2500; ++i) misc.push_back(MakeAd(kDays[i % 10], i));
  for (std::uint32_t i = 0; i < 1500; ++i) autos.push_back(MakeAd(1, 9000 + i));
  // A door cut off while appending leaves a part-record: it is no ad, and is set aside.
  std::string misc_bytes = AdBytes(misc) + std::string(100, '\x7f');
  WriteFileBytes("MISC.DAT", misc_bytes);
  WriteFileBytes("AUTO.DAT", AdBytes(autos));
  WriteFileBytes("L&F.DAT", AdBytes({MakeAd(4, 1), MakeAd(1, 2), MakeAd(9, 3)}));
  WriteFileBytes("STATS.DAT", StatsBytes(-1, 0, 32767));
  int misc_dropped = 0;
  std::string misc_aged = AgedBytes(misc_bytes, &misc_dropped);

  TestConsole test;
  std::string said;
  ASSERT_EQ(PassCode(test.console, HostFiles(), &said), 0);

  EXPECT_TRUE(ReadFileBytes("MISC.DAT") == misc_aged);
  EXPECT_EQ(ReadFileBytes(".qav.torn.MISC.DAT"), std::string(100, '\x7f'));
  EXPECT_EQ(said,
            "qavmaint: MISC.DAT ended inside an ad: its last 100 bytes (a door stopped inside "
            "its write) are kept in .qav.torn.MISC.DAT");
  EXPECT_EQ(ReadFileBytes("AUTO.DAT"), "");
  EXPECT_EQ(ReadFileBytes("L&F.DAT"), AdBytes({MakeAd(3, 1), MakeAd(8, 3)}));
  int dropped = misc_dropped + 1500 + 1;
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(-1, static_cast<std::int16_t>(-dropped), 32767));
}

// A part of an ad at the end of a file is no ad, and never dropped without a word: set aside,
// night after night, for the sysop to look at.
TEST(ExpiryPass, PartRecordsAreNoAdsAndAreSetAside) {
  // Where the doors are only heard, the old file and its torn tail wait for the next night.
  if (!LeasesWork(std::filesystem::temp_directory_path()))
    GTEST_SKIP() << "no leases here: the doors are only heard";
  struct Case {
    const char* name;
    std::size_t extra;
  };
  const Case kCases[] = {{"431 bytes", 431}, {"one ad and 431 bytes", AdRecord::kSize + 431}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    test::WriteEmptyAdFiles();
    WriteFileBytes("STATS.DAT", StatsBytes(0, 1, 0));
    std::string bytes = AdBytes({MakeAd(3, 5)});
    bytes.resize(c.extra, 'x');
    WriteFileBytes("PETS.DAT", bytes);
    TestConsole test;
    ASSERT_EQ(PassCode(test.console, HostFiles()), 0);
    EXPECT_EQ(ReadFileBytes("PETS.DAT"), c.extra >= AdRecord::kSize ? AdBytes({MakeAd(2, 5)}) : "");
    const std::string tail = bytes.substr(c.extra / AdRecord::kSize * AdRecord::kSize);
    EXPECT_EQ(ReadFileBytes(".qav.torn.PETS.DAT"), tail);
    // A second torn tail another night goes after the first.
    WriteFileBytes("PETS.DAT", ReadFileBytes("PETS.DAT") + "yz");
    NightOptions again;
    again.again = true;
    try {
      RunMaintenanceWith(test.console, HostFiles(), again);
    } catch (const RunRefused&) {
    }
    EXPECT_EQ(ReadFileBytes(".qav.torn.PETS.DAT"), tail + "yz");
  }
}

// The record index is not 16 bits: a file past 32,768 ads is aged, not emptied.
TEST(ExpiryPass, AgesFilesBeyondSixteenBitIndex) {
  ScopedTempDir dir;
  test::WriteEmptyAdFiles();
  std::vector<AdRecord> ads(32770, MakeAd(2, 1));
  ads.back() = MakeAd(1, 2);
  WriteFileBytes("WANTED.DAT", AdBytes(ads));
  WriteFileBytes("STATS.DAT", StatsBytes(0, 100, 0));
  TestConsole test;
  ASSERT_EQ(PassCode(test.console, HostFiles()), 0);
  std::string aged = ReadFileBytes("WANTED.DAT");
  ASSERT_EQ(aged.size(), 32769 * AdRecord::kSize);
  EXPECT_TRUE(aged == AgedBytes(AdBytes(ads)));
  EXPECT_EQ(test::LiveAdCountIn("STATS.DAT"), 99);
}

TEST(ExpiryPass, NamesEveryStepOnTheTwoLines) {
  ScopedTempDir dir;
  test::WriteEmptyAdFiles();
  WriteFileBytes("HLPWANTD.DAT", AdBytes({MakeAd(3, 1), MakeAd(1, 2)}));
  WriteFileBytes("STATS.DAT", StatsBytes(0, 0, 0));
  test::StatusConsole test;
  test.console.SetForeground(11);  // as the status screen leaves it
  ASSERT_EQ(PassCode(test.console, HostFiles()), 0);

  std::vector<std::string> expected;
  std::vector<std::string> names;
  for (const Category& category : kCategoryTable) {
    std::string name(category.AdFileName);
    names.push_back(name);
    expected.insert(expected.end(), {"Opening " + name + "...", "Creating TEMP.DAT..."});
    if (name == "HLPWANTD.DAT") {
      expected.insert(expected.end(),
                      {"Reading HLPWANTD.DAT...", "Subtracting \"1\" From Days Left!",
                       "Writing Record To TEMP.DAT...", "Reading HLPWANTD.DAT...",
                       "Subtracting \"1\" From Days Left!"});
    }
    expected.insert(expected.end(), {"Closing " + name + "...", "Erasing " + name + "...",
                                     "Closing TEMP.DAT...", "Renaming TEMP.DAT..."});
  }
  expected.push_back("Nightly Maintenance Is Completed!");
  names.push_back("None...");
  EXPECT_EQ(test.presenter.status_texts, expected);
  EXPECT_EQ(test.presenter.file_texts, names);

  // The longest texts end right at the box's inner border.
  ASSERT_TRUE(test.presenter.finished_screen.has_value());
  const Screen& screen = *test.presenter.finished_screen;
  EXPECT_EQ(screen.Text(24, 10, 34), " Nightly Maintenance Is Completed!");
  EXPECT_EQ(screen.At(25, 10).attribute, 0x0A);
  EXPECT_EQ(screen.Text(24, 15, 34), " None...                          ");
  EXPECT_EQ(screen.At(25, 15).attribute, 0x0A);
}

TEST(ExpiryPass, FileNamesInGreenWhileThePassRuns) {
  ScopedTempDir dir;
  WriteFileBytes("STATS.DAT", StatsBytes(0, 0, 0));  // no ad files: stops at the first
  TestConsole test;
  EXPECT_EQ(PassCode(test.console, HostFiles()), 2);
  EXPECT_EQ(test.screen().Text(25, 15, 12), "COMMLST.DAT ");
  EXPECT_EQ(test.screen().At(25, 15).attribute, 0x02);
  EXPECT_EQ(test.screen().Text(25, 10, 20), "Opening COMMLST.DAT.");
  EXPECT_EQ(test.screen().At(25, 10).attribute, 0x0A);
}

TEST(ExpiryPass, NeverChangesStatsWhenNothingExpires) {
  ScopedTempDir dir;
  test::WriteEmptyAdFiles();
  WriteFileBytes("FORSALE.DAT", AdBytes({MakeAd(2, 1), MakeAd(-32768, 2)}));
  WriteFileBytes("STATS.DAT", StatsBytes(0, 2, 0));
  struct stat before {};
  stat("STATS.DAT", &before);
  TestConsole test;
  EXPECT_EQ(PassCode(test.console, HostFiles()), 0);
  struct stat after {};
  stat("STATS.DAT", &after);
  EXPECT_EQ(after.st_ino, before.st_ino) << "STATS.DAT was replaced with nothing to lower";
  EXPECT_EQ(ReadFileBytes("STATS.DAT"), StatsBytes(0, 2, 0));
  EXPECT_EQ(ReadFileBytes("FORSALE.DAT"), AdBytes({MakeAd(1, 1), MakeAd(32767, 2)}));
}

// The nightly run is often root's cron job while the door runs as the BBS's user: the new file
// must stay the door's to write.
TEST(ExpiryPass, NewFileKeepsTheAdFilesOwnerAndPermissions) {
  ScopedTempDir dir;
  test::WriteEmptyAdFiles();
  WriteFileBytes("FLEA.DAT", AdBytes({MakeAd(5, 1)}));
  WriteFileBytes("STATS.DAT", StatsBytes(0, 0, 0));
  chmod("FLEA.DAT", 0604);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown("FLEA.DAT", 4321, 4322), 0);
  }
  TestConsole test;
  ASSERT_EQ(PassCode(test.console, HostFiles()), 0);
  struct stat st;
  ASSERT_EQ(stat("FLEA.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
}

// Whatever stands as TEMP.DAT is removed and the work file made where nothing is: a planted
// link never brings ads, owner or mode to the file it points to, nor creates one.
TEST(ExpiryPass, TempLinkIsRemovedNeverFollowed) {
  struct Case {
    const char* name;
    bool target_exists;
  };
  const Case kCases[] = {{"link to a file", true}, {"link to where a file would go", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    test::WriteEmptyAdFiles();
    WriteFileBytes("FLEA.DAT", AdBytes({MakeAd(5, 1)}));
    WriteFileBytes("STATS.DAT", StatsBytes(0, 0, 0));
    chmod("FLEA.DAT", 0644);
    if (c.target_exists) {
      WriteFileBytes("secret", "not an ad");
      chmod("secret", 0600);
    }
    std::filesystem::create_symlink("secret", "TEMP.DAT");
    TestConsole test;
    ASSERT_EQ(PassCode(test.console, HostFiles()), 0);
    EXPECT_EQ(ReadFileBytes("FLEA.DAT"), AdBytes({MakeAd(4, 1)}));
    EXPECT_FALSE(std::filesystem::is_symlink("FLEA.DAT"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("TEMP.DAT")));
    if (!c.target_exists) {
      EXPECT_FALSE(std::filesystem::exists("secret"));
      continue;
    }
    EXPECT_EQ(ReadFileBytes("secret"), "not an ad");
    struct stat st;
    ASSERT_EQ(stat("secret", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

// The door appending as it does: open, one write at the end, close.
void DoorAppends(const char* name, const std::vector<AdRecord>& ads) {
  int fd = open(name, O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  std::string bytes = AdBytes(ads);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// The same door in a process of its own, as it is on a BBS: under the night's lease its open
// waits until the night lets it in, so the night is not waited for here.
pid_t DoorAppendsAside(const char* name, const std::vector<AdRecord>& ads) {
  std::string bytes = AdBytes(ads);
  pid_t door = fork();
  if (door == 0) {
    int fd = open(name, O_WRONLY | O_APPEND);
    _exit(fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())
              ? 0
              : 1);
  }
  return door;
}

// Ads the door appends while the night works on a file are no part of tonight: they are kept
// as the door wrote them, also those that come while TEMP.DAT is put on the disk; with the
// night's lease (the door a process of its own) and where the host gives none.
TEST(ExpiryPass, KeepsTheAdsTheDoorAppendsMeanwhile) {
  struct Case {
    const char* name;
    std::vector<std::string> moments;  // "Read" of the ad file, "Sync" of TEMP.DAT
  };
  const Case kCases[] = {
      {"while the ads are read", {"Read"}},
      {"while TEMP.DAT goes to the disk", {"Sync TEMP.DAT"}},
      {"at both", {"Read", "Sync TEMP.DAT"}},
  };
  for (bool leases : {true, false}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (leases ? ", under a lease" : ", without leases"));
      ScopedTempDir dir;
      test::WriteEmptyAdFiles();
      std::vector<AdRecord> ads;
      for (std::uint32_t i = 0; i < kAdBlockRecords + 10; ++i) ads.push_back(MakeAd(i % 3, i));
      WriteFileBytes("FORSALE.DAT", AdBytes(ads));
      WriteFileBytes("STATS.DAT", StatsBytes(1, 500, 2));
      int dropped = 0;
      const std::string aged = AgedBytes(AdBytes(ads), &dropped);
      std::vector<std::string> appended;
      FaultyFileSystem files;
      files.leases = leases;
      std::vector<std::string> moments = c.moments;
      std::vector<pid_t> doors;
      std::uint32_t seed = 7000;
      files.before = [&](const FileOperation& operation) {
        if (test::AdFileWorkedOn(files) != "FORSALE.DAT" || moments.empty() ||
            operation.name != moments.front())
          return kOk;
        if (operation.name == "Read" && operation.file != "FORSALE.DAT") return kOk;
        moments.erase(moments.begin());
        // DaysLeft 1 would expire tonight: kept as written shows it was not aged.
        std::vector<AdRecord> fresh = {MakeAd(1, ++seed), MakeAd(30, ++seed)};
        if (leases) {
          doors.push_back(DoorAppendsAside("FORSALE.DAT", fresh));
        } else {
          DoorAppends("FORSALE.DAT", fresh);
        }
        for (const AdRecord& ad : fresh) appended.push_back(AdBytes({ad}));
        return kOk;
      };
      TestConsole test;
      ASSERT_EQ(PassCode(test.console, files), 0);
      for (pid_t door : doors) {
        int status = 0;
        waitpid(door, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      EXPECT_TRUE(moments.empty());
      // The night's own ads first, aged; then each of the door's once, as it wrote them (two
      // doors at once append in either order).
      const std::string now = ReadFileBytes("FORSALE.DAT");
      ASSERT_EQ(now.size(), aged.size() + appended.size() * AdRecord::kSize);
      EXPECT_TRUE(now.compare(0, aged.size(), aged) == 0);
      std::vector<std::string> tail;
      for (std::size_t at = aged.size(); at < now.size(); at += AdRecord::kSize)
        tail.push_back(now.substr(at, AdRecord::kSize));
      std::sort(tail.begin(), tail.end());
      std::sort(appended.begin(), appended.end());
      EXPECT_TRUE(tail == appended);
      EXPECT_EQ(ReadFileBytes("STATS.DAT"),
                StatsBytes(1, static_cast<std::int16_t>(500 - dropped), 2));
    }
  }
}

// A file cut under the pass (a sysop's clean-up, a restore) holds fewer ads than were counted:
// a read error that leaves it as it is, never a short file taken for the whole. (Under the
// night's lease a cut waits to be let in like any writer; the night's answer is the same.)
TEST(ExpiryPass, FileCutUnderThePassIsAReadError) {
  struct Case {
    const char* name;
    const char* moment;
  };
  const Case kCases[] = {{"while its ads are read", "Read"},
                         {"while TEMP.DAT goes to the disk", "Sync TEMP.DAT"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    test::WriteEmptyAdFiles();
    std::vector<AdRecord> ads(kAdBlockRecords + 40, MakeAd(5, 1));
    WriteFileBytes("FORSALE.DAT", AdBytes(ads));
    WriteFileBytes("STATS.DAT", StatsBytes(0, 0, 0));
    const std::uintmax_t kCut = 100 * AdRecord::kSize;
    FaultyFileSystem files;
    files.leases = false;
    files.before = [&](const FileOperation& operation) {
      if (test::AdFileWorkedOn(files) == "FORSALE.DAT" && operation.name == c.moment)
        std::filesystem::resize_file("FORSALE.DAT", kCut);
      return kOk;
    };
    TestConsole test;
    EXPECT_EQ(PassCode(test.console, files), kDiskReadError);
    EXPECT_EQ(std::filesystem::file_size("FORSALE.DAT"), kCut);
  }
}

// No test can cut the power; the order of the calls is what keeps the ads safe from it: each
// new file on the disk before the record says it is to take the name, the record on the disk
// before the rename, and nothing written to TEMP.DAT between (the directory goes on the disk
// before the record says a file aged: settled_renames_test.cc).
TEST(ExpiryPass, EachNewFileIsOnTheDiskBeforeItTakesItsName) {
  ScopedTempDir dir;
  test::WriteEmptyAdFiles();
  WriteFileBytes("MISC.DAT", AdBytes({MakeAd(3, 1), MakeAd(1, 2)}));
  WriteFileBytes("STATS.DAT", StatsBytes(0, 9, 0));
  FaultyFileSystem files(HostFiles(), 0, kOk);
  std::vector<std::string> trace;  // "Write TEMP.DAT", "SyncData .qav.night", ...
  files.before = [&](const FileOperation& operation) {
    trace.push_back(operation.name.find(' ') == std::string::npos
                        ? operation.name + " " + operation.file
                        : operation.name);
    return kOk;
  };
  TestConsole test;
  ASSERT_EQ(PassCode(test.console, files), 0);
  auto at = [&](const std::string& operation, std::size_t from) {
    return static_cast<std::size_t>(std::find(trace.begin() + from, trace.end(), operation) -
                                    trace.begin());
  };
  std::size_t next_open = at("Open COMMLST.DAT", 0);
  for (std::size_t i = 0; i < kCategoryTable.size(); ++i) {
    std::string name(kCategoryTable[i].AdFileName);
    SCOPED_TRACE(name);
    std::size_t open = next_open;
    std::size_t replace = at("PutInPlace " + name, open);
    next_open = i + 1 < kCategoryTable.size()
                    ? at("Open " + std::string(kCategoryTable[i + 1].AdFileName), open)
                    : trace.size();
    ASSERT_LT(replace, next_open);
    std::size_t synced = replace, noted = replace;
    for (std::size_t k = open; k < replace; ++k) {
      if (trace[k] == "Sync TEMP.DAT") synced = k;
      if (trace[k].starts_with("SyncData .qav.night") || trace[k] == "Sync .qav.night.new")
        noted = k;
    }
    ASSERT_LT(synced, replace) << "TEMP.DAT renamed before it was on the disk";
    ASSERT_LT(noted, replace) << "TEMP.DAT renamed before the record said so on the disk";
    EXPECT_LT(synced, noted) << "the record named a file not yet on the disk";
    for (std::size_t k = synced; k < replace; ++k) EXPECT_NE(trace[k], "Write TEMP.DAT");
  }
}

// What a night stopped at the rename leaves the next run: the record names the new file and
// what it drops, and the old file kept under a second name; the next run finds the rename never
// came, ages the file as it stands and leaves no second name behind.
TEST(ExpiryPass, TheRecordNamesTheNewFileBeforeTheRename) {
  ScopedTempDir dir;
  test::WriteEmptyAdFiles();
  const std::string misc = AdBytes({MakeAd(3, 1), MakeAd(1, 2)});
  WriteFileBytes("MISC.DAT", misc);
  WriteFileBytes("STATS.DAT", StatsBytes(4, 9, 6));
  FaultyFileSystem files;
  FileFacts temp;
  files.before = [&](const FileOperation& operation) {
    if (operation.name != "PutInPlace MISC.DAT") return kOk;
    HostFiles().Examine("TEMP.DAT", &temp);
    return kAccessDenied;
  };
  TestConsole test;
  EXPECT_EQ(PassCode(test.console, files), kAccessDenied);
  const NightRecord record = NightRecordFile::ReadOnly(HostFiles());
  const AdFileEntry& entry = record.File("MISC.DAT");
  ASSERT_TRUE(entry.replacing.has_value());
  EXPECT_EQ(entry.replacing->new_file, FileIdentity::Of(temp));
  EXPECT_EQ(entry.replacing->drops, 1u);
  ASSERT_TRUE(entry.kept.has_value());
  EXPECT_EQ(entry.kept->copied, misc.size());
  EXPECT_EQ(ReadFileBytes(".qav.old.MISC.DAT"), misc) << "the old file under its second name";
  EXPECT_EQ(ReadFileBytes("MISC.DAT"), misc);
  EXPECT_EQ(test::LiveAdCountIn("STATS.DAT"), 9);

  TestConsole next;
  EXPECT_EQ(PassCode(next.console, HostFiles()), 0);
  EXPECT_EQ(ReadFileBytes("MISC.DAT"), AdBytes({MakeAd(2, 1)}));
  EXPECT_EQ(test::LiveAdCountIn("STATS.DAT"), 8);
  if (LeasesWork(".")) {
    EXPECT_FALSE(std::filesystem::exists(".qav.old.MISC.DAT"));
  }
}

}  // namespace
}  // namespace qav
