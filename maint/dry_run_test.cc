/*
 * Checks the dry run against the night it foretells. The first test formats a report filled by
 * hand and needs no files. The main one puts a directory into one state, takes the report, runs
 * the real night there with the same clock and options, and compares what was told with what was
 * done. The last two cover nights that would wait or stop. The helpers use names relative to the
 * current directory, so a ScopedTempDir must be in place before any of them writes.
 */
#include "maint/dry_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "data/category.h"
#include "data/qav_directory.h"
#include "files/file_holder.h"
#include "maint/maintenance_run.h"
#include "maint/night_test_fixture.h"
#include "night/night_record.h"
#include "process/program.h"
#include "testing/holding_process.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using test::AdBytes;
using test::MakeAd;
using test::StatsBytes;

constexpr std::int64_t kTonight = 1798085700;  // 2026-12-24 04:15 UTC
// A fixed clock, given to both the dry run and the night, so that the two plan for the same
// instant.
Instant Tonight() { return {kTonight, 0}; }

TEST(DryRunReport, PlainTextALinePerFileThenTheCounterTheHoldersAndTheNight) {
  DryRunReport report;
  // One row for each word of the last column. LEFT is not given here: Text works it out, and shows
  // a dash where there is no count, as for PETS.DAT, so that an unread file is not taken for an
  // empty one.
  report.files = {{"COMMLST.DAT", 120, 14, "age"},
                  {"HLPWANTD.DAT", 0, 0, "aged"},
                  {"L&F.DAT", 7, 7, "held"},
                  {"PETS.DAT", std::nullopt, 0, "stop"}};
  report.live_now = 30000;
  report.live_after = 29979;
  report.holders = {{"L&F.DAT", "door (process 1234)"}};
  report.heard = {{"COMMLST.DAT", "no lease to be had"}};
  report.torn = {{"COMMLST.DAT", 200}};
  report.night = "ran today at 04:15:02 for 5 of 16 files";
  report.stop = std::pair(
      std::string("PETS.DAT"),
      FileStatus{kFileNotFound, "open", "/srv/qav/PETS.DAT", "No such file or directory"});
  EXPECT_EQ(report.Text(),
            "FILE                ADS  EXPIRING      LEFT  TONIGHT\n"
            "COMMLST.DAT         120        14       106  age\n"
            "HLPWANTD.DAT          0         0         0  aged\n"
            "L&F.DAT               7         7         0  held\n"
            "PETS.DAT              -         0         -  stop\n"
            "LiveAdCount       30000     29979\n"
            "held L&F.DAT door (process 1234)\n"
            "heard COMMLST.DAT: no lease to be had\n"
            "torn COMMLST.DAT: 200 bytes after its last whole ad; the night sets them aside in "
            ".qav.torn.COMMLST.DAT\n"
            "night ran today at 04:15:02 for 5 of 16 files\n"
            "stop PETS.DAT: cannot open /srv/qav/PETS.DAT: No such file or directory (DOS error "
            "2)\n");
  // One below the lowest 16-bit value: -32769 keeps the low bits 0x7FFF, which print as 32767.
  report.live_now = -32768;
  report.live_after = -32769;  // the door's 16 bits wrap
  EXPECT_NE(report.Text().find("LiveAdCount      -32768     32767\n"), std::string::npos);
  // Text prints the refusal only where there is no stop, so the stop has to go first.
  report.stop.reset();
  report.refusal = "the clock is behind";
  EXPECT_NE(report.Text().find("\nstop: the clock is behind\n"), std::string::npos);
}

// Sixteen ad files of three ads, one of them at its last day, and STATS.DAT at 700.
void WriteNight() {
  // The third ad has position % 3 days left, so the files do not all lose the same number: at
  // position 4 it has 1 day, like the first ad, and two go; at position 5 it has 2 and only one
  // goes.
  for (const Category& category : kCategoryTable) {
    WriteFileBytes(category.AdFileName,
                   AdBytes({MakeAd(1, category.position), MakeAd(4, 20 + category.position),
                            MakeAd(static_cast<std::int16_t>(category.position % 3), 40)}));
  }
  WriteFileBytes("STATS.DAT", StatsBytes(0, 700, 0));
}

// The identity of the file that has this name now. Put into a record's replacing entry, it says
// that the new file took the name before the night was cut off.
FileIdentity IdentityOf(const char* name) {
  FileFacts facts;
  HostFiles().Examine(name, &facts);
  return FileIdentity::Of(facts);
}

StatsRecord Stats(std::int16_t live) {
  StatsRecord stats;
  stats.SetLiveAdCount(live);
  return stats;
}

void WriteRecord(const std::function<void(NightRecord&)>& state) {
  NightRecord record;
  // Ten minutes before kTonight, so a "night" line that takes its time from here can be told from
  // one that takes it from a file's aged time.
  record.night = {kTonight - 600, 0};
  state(record);
  NightRecordFile file(HostFiles());
  file.Read();
  file.Write(record);
}

// Bytes alone would miss a file replaced by an equal copy or rewritten with the same content; the
// inode number and the modification time are there to show those. A file added or removed changes
// the keys.
std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(".")) {
    struct stat st;
    stat(entry.path().c_str(), &st);
    entries[entry.path().filename().string()] = std::to_string(st.st_ino) + ":" +
                                                std::to_string(st.st_mtim.tv_nsec) + ":" +
                                                ReadFileBytes(entry.path());
  }
  return entries;
}

// What the dry run says the night will do is what the night then does, file by file and to
// LiveAdCount, in every state a night may find, and the dry run itself changes nothing.
TEST(DryRun, SaysWhatTheNightThenDoes) {
  struct Case {
    const char* name;
    // Run after WriteNight, since some states need the identity of a file that is already there.
    std::function<void()> set_up;
    bool again;
    // The files the report must mark "aged"; all others must be "age".
    std::vector<std::string> aged_today;
    std::string night;
  };
  const Case kCases[] = {
      {"no record yet", [] {}, false, {}, "not run today"},
      {"FORSALE.DAT aged today",
       [] { WriteRecord([](NightRecord& r) { r.File("FORSALE.DAT").aged = Tonight(); }); },
       false,
       {"FORSALE.DAT"},
       "ran today at " + TimeOfDayHere(kTonight) + " for 1 of 16 files"},
      {"the same with --again",
       [] { WriteRecord([](NightRecord& r) { r.File("FORSALE.DAT").aged = Tonight(); }); },
       true,
       {},
       "ran today at " + TimeOfDayHere(kTonight) + " for 1 of 16 files"},
      {"a night cut off after PETS.DAT's rename, owing 3",
       [] {
         // PETS.DAT's own identity: its rename was made, so it is not aged again, but its 3
         // dropped ads have still to come off LiveAdCount.
         WriteRecord([](NightRecord& r) {
           r.File("PETS.DAT").replacing = AdFileEntry::Replacing{IdentityOf("PETS.DAT"), 3};
         });
       },
       false,
       {"PETS.DAT"},
       "ran today at " + TimeOfDayHere(kTonight - 600) + " for 1 of 16 files"},
      {"a night cut off before PETS.DAT's rename",
       [] {
         // An identity other than PETS.DAT's: the rename never came, so the file is aged in full
         // and the "night" line does not count it.
         WriteRecord([](NightRecord& r) {
           r.File("PETS.DAT").replacing = AdFileEntry::Replacing{{1, 2}, 3};
         });
       },
       false,
       {},
       "not run today"},
      {"STATS.DAT's new file took the name",
       [] {
         // The counter was 705 and the file in place has 700, so the 5 owed are off already;
         // taking them off again would leave it 5 too low.
         WriteRecord([](NightRecord& r) {
           r.stats.owed = 5;
           r.stats.replacing = StatsEntry::Replacing{IdentityOf("STATS.DAT"), 5, Stats(705), false};
         });
       },
       false,
       {},
       "not run today"},
      {"STATS.DAT's new file never did",
       [] {
         // Here the file still has the 700 it had before, under another identity than the recorded
         // one, so the 5 are still owed.
         WriteRecord([](NightRecord& r) {
           r.stats.owed = 5;
           r.stats.replacing = StatsEntry::Replacing{{1, 2}, 5, Stats(700), false};
         });
       },
       false,
       {},
       "not run today"},
      {"STATS.DAT written in place, the write never came",
       [] {
         // The write would have turned 700 into 696. The file still reads 700, so the 4 are still
         // to come off.
         WriteRecord([](NightRecord& r) {
           r.stats.owed = 4;
           r.stats.in_place = StatsEntry::InPlace{4, Stats(700), Stats(696)};
         });
       },
       false,
       {},
       "not run today"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteNight();
    c.set_up();
    const std::map<std::string, std::string> before = Snapshot();
    DryRunReport report = LookAtTonight(HostFiles(), c.again, Tonight);
    // Has to come before the night runs, which does change the files.
    EXPECT_EQ(Snapshot(), before) << "the dry run changed a file";
    EXPECT_EQ(report.night, c.night);
    EXPECT_FALSE(report.stop.has_value());

    NightOptions options;
    options.again = c.again;
    options.clock = Tonight;
    TestConsole test;
    // The night may end with RunRefused and code 0, which counts as success here; another code
    // fails the check below.
    try {
      RunMaintenanceWith(test.console, HostFiles(), options);
    } catch (const RunRefused& refused) {
      EXPECT_EQ(refused.code, 0) << refused.message;
    }
    for (const DryRunFile& file : report.files) {
      SCOPED_TRACE(file.name);
      const bool done = std::count(c.aged_today.begin(), c.aged_today.end(), file.name) > 0;
      EXPECT_EQ(file.tonight, done ? "aged" : "age");
      ASSERT_TRUE(file.ads.has_value());
      EXPECT_EQ(*file.ads, 3u);
      // The size shows how many ads the night left: 3 with 1 expiring leaves two records. A file
      // marked "aged" has 0 expiring and must keep all three.
      EXPECT_EQ(ReadFileBytes(file.name).size(), (*file.ads - file.expiring) * AdRecord::kSize);
    }
    EXPECT_EQ(report.live_now, 700);
    // The report was made before the night and STATS.DAT is read after it, so this compares the
    // forecast with the outcome.
    EXPECT_EQ(report.live_after, test::LiveAdCountIn("STATS.DAT"))
        << "the dry run's LiveAdCount after is the night's";
  }
}

TEST(DryRun, NamesWhoHoldsAFileAndWhereTheNightWouldStop) {
  ScopedTempDir dir;
  if (!LeasesWork(".")) GTEST_SKIP() << "no leases here: the doors are only heard";
  WriteNight();
  // A read lease cannot be had while another process has the file open for writing, which is what
  // makes the look call it held.
  test::HoldingProcess door([] { return open("GARAGE.DAT", O_WRONLY | O_APPEND) >= 0; });
  ASSERT_TRUE(door.ready());
  DryRunReport held = LookAtTonight(HostFiles(), false, Tonight);
  EXPECT_EQ(held.files[10].name, "GARAGE.DAT");
  EXPECT_EQ(held.files[10].tonight, "held");
  ASSERT_EQ(held.holders.size(), 1u);
  EXPECT_EQ(held.holders[0], std::pair(std::string("GARAGE.DAT"), DescribeProcess(door.pid())));
  // Let go before the next look, so that only the read-only file is left to affect it.
  door.Release();

  MakeReadOnly("AUTO.DAT");
  DryRunReport stop = LookAtTonight(HostFiles(), false, Tonight);
  ASSERT_TRUE(stop.stop.has_value());
  EXPECT_EQ(stop.stop->first, "AUTO.DAT");
  EXPECT_EQ(stop.stop->second.code, kAccessDenied);
  // One file that cannot be written stops the night before any change, so all the files say
  // "stop", not AUTO.DAT alone.
  for (const DryRunFile& file : stop.files) EXPECT_EQ(file.tonight, "stop") << file.name;
  EXPECT_EQ(stop.live_after, 700) << "a night that stops changes nothing";
}

// A torn last ad is told, and the clock behind the last night is where the night would stop.
TEST(DryRun, TellsOfATornAdAndAClockBehind) {
  ScopedTempDir dir;
  WriteNight();
  // Less than a whole ad, so these bytes are told as torn and not counted as an ad.
  WriteFileBytes("MISC.DAT", ReadFileBytes("MISC.DAT") + std::string(200, 'x'));
  // Aged 86400 seconds, one day, after the time Tonight gives: to this night the clock has gone
  // back.
  WriteRecord([](NightRecord& r) { r.File("EVENTS.DAT").aged = {kTonight + 86400, 0}; });
  DryRunReport report = LookAtTonight(HostFiles(), false, Tonight);
  ASSERT_EQ(report.torn.size(), 1u);
  EXPECT_EQ(report.torn[0], std::pair(std::string("MISC.DAT"), std::uint64_t{200}));
  // A clock that is behind is no failure of one file, so it comes as the refusal and stop stays
  // empty.
  EXPECT_FALSE(report.stop.has_value());
  EXPECT_NE(report.refusal.find("the clock is behind"), std::string::npos) << report.refusal;
  EXPECT_EQ(report.live_after, 700);
}

}  // namespace
}  // namespace qav
