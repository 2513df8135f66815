/*
 * Checks the dry run's report against fixed text and against a real night. The first test fills a
 * DryRunReport by hand and needs no files. The others let WriteNight lay out ad files, STATS.DAT
 * and a record with unfinished business in a temporary directory, then call LookAtTonight there.
 * One of them runs the real maintenance afterwards and compares outcomes, so the report must be
 * taken before that run changes the files.
 */
#include "maint/dry_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "data/category.h"
#include "files/file_holder.h"
#include "maint/maintenance_run.h"
#include "maint/night_record.h"
#include "maint/night_test_fixture.h"
#include "process/program.h"
#include "testing/holding_process.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using test::AdBytes;
using test::MakeAd;
using test::StatsBytes;

// One fixed moment serves the record, the dry run and the night, so that aged today means the same
// to all three whatever the real date is.
LocalMoment Today() { return {"2026-12-24", "05:00:00"}; }

TEST(DryRunReport, PlainTextALinePerFileThenTheCounterTheHoldersAndTheNight) {
  DryRunReport report;
  // The four rows cover each value of tonight, an empty file and one that cannot be read. The 14
  // and 7 expiring ads make 21, which takes 30000 down to the 29979 below.
  report.files = {{"COMMLST.DAT", 120, 14, "age"},
                  {"HLPWANTD.DAT", 0, 0, "aged"},
                  {"L&F.DAT", 7, 7, "held"},
                  {"PETS.DAT", std::nullopt, 0, "stop"}};
  report.live_now = 30000;
  report.live_after = 29979;
  report.holders = {{"L&F.DAT", "door (process 1234)"}};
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
            "night ran today at 04:15:02 for 5 of 16 files\n"
            "stop PETS.DAT: cannot open /srv/qav/PETS.DAT: No such file or directory (DOS error "
            "2)\n");
  report.live_now = -32768;
  // The low 16 bits of -32769 are 0x7FFF, which reads as 32767.
  report.live_after = -32769;  // the door's 16 bits wrap
  EXPECT_NE(report.Text().find("LiveAdCount      -32768     32767\n"), std::string::npos);
}

// Sixteen ad files with ads of all kinds; FORSALE.DAT aged today already; PETS.DAT's
// replacement renamed and owing 3 drops to a STATS.DAT nobody wrote since.
void WriteNight() {
  for (const Category& category : kCategoryTable) {
    // The ad with 1 day expires and the one with 4 stays. The third has 0, 1 or 2 days by
    // position: 0 and 1 expire, 2 stays, so a file loses one or two of its three ads.
    WriteFileBytes(category.AdFileName,
                   AdBytes({MakeAd(1, category.position), MakeAd(4, 20 + category.position),
                            MakeAd(static_cast<std::int16_t>(category.position % 3), 40)}));
  }
  WriteFileBytes("STATS.DAT", StatsBytes(0, 700, 0));
  NightRecord record;
  record.files["FORSALE.DAT"].aged = Today();
  // The facts are taken after both files have their final bytes; a later write to STATS.DAT would
  // make the 3 drops look settled already.
  FileFacts pets, stats;
  HostFiles().Examine("PETS.DAT", &pets);
  HostFiles().Examine("STATS.DAT", &stats);
  record.files["PETS.DAT"].replacing = AgedFile::Replacing{Today(), 3, pets, stats, std::nullopt};
  WriteNightRecord(HostFiles(), record);
}

// Maps each name in the directory to its change time's nanoseconds and its bytes. The change time
// also moves on a rewrite with equal bytes or a change of mode, and a file added or removed alters
// the map. Reading a file does not disturb it.
std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(".")) {
    struct stat st;
    stat(entry.path().c_str(), &st);
    entries[entry.path().filename().string()] =
        std::to_string(st.st_ctim.tv_nsec) + ":" + ReadFileBytes(entry.path());
  }
  return entries;
}

// What the dry run says the night will do is what the night then does, file by file and to
// LiveAdCount, and the dry run itself changes nothing.
TEST(DryRun, SaysWhatTheNightThenDoes) {
  for (bool again : {false, true}) {
    SCOPED_TRACE(again ? "--again" : "tonight's night");
    ScopedTempDir dir;
    WriteNight();
    const std::map<std::string, std::string> before = Snapshot();
    DryRunReport report = LookAtTonight(HostFiles(), again, Today);
    EXPECT_EQ(Snapshot(), before) << "the dry run changed a file";
    // FORSALE.DAT counts by its aged entry and PETS.DAT by its settled replacement. The line tells
    // what has already happened, so it is the same with again.
    EXPECT_EQ(report.night, "ran today at 05:00:00 for 2 of 16 files");
    EXPECT_FALSE(report.stop.has_value());

    NightOptions options;
    options.again = again;
    options.clock = Today;
    TestConsole test;
    RunMaintenanceWith(test.console, HostFiles(), options);
    for (const DryRunFile& file : report.files) {
      SCOPED_TRACE(file.name);
      // Asking for the run again sets aside today's entries, so all sixteen files are then due.
      const bool done = !again && (file.name == "FORSALE.DAT" || file.name == "PETS.DAT");
      EXPECT_EQ(file.tonight, done ? "aged" : "age");
      ASSERT_TRUE(file.ads.has_value());
      EXPECT_EQ(*file.ads, 3u);
      // The size is read after the night: a file aged already has 0 expiring and must still hold
      // three ads.
      EXPECT_EQ(ReadFileBytes(file.name).size(), (*file.ads - file.expiring) * AdRecord::kSize);
    }
    EXPECT_EQ(report.live_now, 700);
    // This also covers the 3 drops PETS.DAT owes, which the night takes off besides tonight's own.
    EXPECT_EQ(report.live_after, test::LiveAdCountIn("STATS.DAT"));
  }
}

TEST(DryRun, NamesWhoHoldsAFileAndWhereTheNightWouldStop) {
  ScopedTempDir dir;
  WriteNight();
  // A separate process keeps the file open for writing, as a door would, until Release.
  test::HoldingProcess door([] { return open("GARAGE.DAT", O_WRONLY | O_APPEND) >= 0; });
  ASSERT_TRUE(door.ready());
  DryRunReport held = LookAtTonight(HostFiles(), false, Today);
  // The index relies on the table's order, so the name is checked first.
  EXPECT_EQ(held.files[10].name, "GARAGE.DAT");
  EXPECT_EQ(held.files[10].tonight, "held");
  ASSERT_EQ(held.holders.size(), 1u);
  EXPECT_EQ(held.holders[0], std::pair(std::string("GARAGE.DAT"), DescribeProcess(door.pid())));
  door.Release();

  // The first look changed nothing, so the same files serve again, now with one the night cannot
  // write to.
  MakeReadOnly("AUTO.DAT");
  DryRunReport stop = LookAtTonight(HostFiles(), false, Today);
  ASSERT_TRUE(stop.stop.has_value());
  EXPECT_EQ(stop.stop->first, "AUTO.DAT");
  EXPECT_EQ(stop.stop->second.code, kAccessDenied);
  for (const DryRunFile& file : stop.files) EXPECT_EQ(file.tonight, "stop") << file.name;
  // The 3 drops owed for PETS.DAT are not taken off either, or this would be 697.
  EXPECT_EQ(stop.live_after, 700) << "a night that stops changes nothing";
}

}  // namespace
}  // namespace qav
