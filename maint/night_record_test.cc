/*
 * Tests the record first as text and then as a file. SampleRecord supplies the content throughout:
 * it is compared with its written form, read back, and stored in a temporary directory, which is
 * needed because the record's name is relative to the current one. The last test reads the trace
 * of a FaultyFileSystem to prove the order of the steps, which the finished file alone could not
 * show.
 */
#include "maint/night_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files/run_time_error.h"
#include "testing/faulty_file_system.h"
#include "testing/test_support.h"

namespace qav {
namespace {

// Three cases in one record: aged with nothing under way, aged with a full replacement, and not
// yet aged with a replacement that owes nothing. Each optional field is thus seen both present and
// absent.
NightRecord SampleRecord() {
  NightRecord record;
  record.files["COMMLST.DAT"].aged = {"2026-12-24", "04:15:02"};
  AgedFile& free = record.files["FREE.DAT"];
  free.aged = {"2026-12-23", "04:15:01"};
  FileFacts file, stats;
  file.device = 2049, file.inode = 131090;
  stats.device = 2049, stats.inode = 77, stats.changed_seconds = 1766549702;
  stats.changed_nanoseconds = 5;
  StatsRecord held;
  // With the first byte lowest this is 0x000275300001, the held=10556014593 expected in the text.
  held.bytes = {1, 0, 0x30, 0x75, 2, 0};
  free.replacing =
      AgedFile::Replacing{{"2026-12-24", "04:15:03"}, 46, file, stats, StatsNumber(held)};
  AgedFile& pets = record.files["PETS.DAT"];
  pets.replacing =
      AgedFile::Replacing{{"2026-12-24", "04:15:04"}, 0, file, std::nullopt, std::nullopt};
  return record;
}

// The record's lines, written out: what a later night must read back as it was written.
TEST(NightRecord, WrittenAndReadBackAsItWas) {
  const NightRecord record = SampleRecord();
  const std::string text = record.Text();
  EXPECT_EQ(text,
            "# qavmaint's night record: the local date each ad file was last aged\n"
            "COMMLST.DAT aged=2026-12-24T04:15:02\n"
            "FREE.DAT aged=2026-12-23T04:15:01 replacing=2026-12-24T04:15:03 owes=46 "
            "new=2049:131090 stats=2049:77:1766549702.000000005 held=10556014593\n"
            "PETS.DAT replacing=2026-12-24T04:15:04 owes=0 new=2049:131090\n");
  std::optional<NightRecord> read = NightRecord::FromText(text);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, record);
  EXPECT_TRUE(read->AgedOn("COMMLST.DAT", "2026-12-24"));
  EXPECT_FALSE(read->AgedOn("FREE.DAT", "2026-12-24")) << "a replacement under way is no ageing";
  // PETS.DAT has an empty aged date, so plain equality would call it aged on "".
  EXPECT_FALSE(read->AgedOn("PETS.DAT", ""));
  EXPECT_FALSE(read->AgedOn("EVENTS.DAT", "2026-12-24"));
}

TEST(NightRecord, WhatIsNoRecordIsNotTakenForOne) {
  const char* const kHead =
      "# qavmaint's night record: the local date each ad file was last aged\n";
  // Each text breaks a rule of its own: no heading at all, a heading missing before a good line, a
  // name outside the table, a space for the T, a day of one digit, a file named twice, no new
  // file, a count that is no number, two numbers for stats where four are needed, an unknown key,
  // and a held value of 2^48, one more than six bytes can hold.
  const std::string kNotRecords[] = {
      "",
      "COMMLST.DAT aged=2026-12-24T04:15:02\n",
      std::string(kHead) + "TEMP.DAT aged=2026-12-24T04:15:02\n",
      std::string(kHead) + "COMMLST.DAT aged=2026-12-24 04:15:02\n",
      std::string(kHead) + "COMMLST.DAT aged=2026-13-4T04:15:02\n",
      std::string(kHead) + "COMMLST.DAT aged=2026-12-24T04:15:02\nCOMMLST.DAT\n",
      std::string(kHead) + "FREE.DAT replacing=2026-12-24T04:15:03 owes=4\n",
      std::string(kHead) + "FREE.DAT replacing=2026-12-24T04:15:03 owes=x new=1:2\n",
      std::string(kHead) + "FREE.DAT replacing=2026-12-24T04:15:03 owes=1 new=1:2 stats=1:2\n",
      std::string(kHead) + "FREE.DAT colour=green\n",
      std::string(kHead) + "FREE.DAT replacing=2026-12-24T04:15:03 owes=1 new=1:2 " +
          "held=281474976710656\n",
  };
  for (const std::string& text : kNotRecords) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(NightRecord::FromText(text).has_value());
  }
  // A record with no file aged yet, and a comment line, are records.
  EXPECT_TRUE(NightRecord::FromText(kHead).has_value());
  // Lines starting with '#' after the heading are skipped, not parsed.
  EXPECT_TRUE(NightRecord::FromText(std::string(kHead) + "# kept by hand\n").has_value());
}

TEST(NightRecord, KeptInTheQavDirectoryAndReplacedWhole) {
  ScopedTempDir dir;
  EXPECT_EQ(ReadNightRecord(HostFiles()), NightRecord{}) << "no record yet: nothing aged";
  const NightRecord record = SampleRecord();
  WriteNightRecord(HostFiles(), record);
  EXPECT_EQ(ReadFileBytes(".qav.night"), record.Text());
  EXPECT_EQ(ReadNightRecord(HostFiles()), record);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++entries;
  // The one entry is the record itself.
  EXPECT_EQ(entries, 1) << "no new file left beside it";

  // Text without the heading is no record, so reading must fail and leave it to the sysop, not
  // start afresh as with a missing file.
  WriteFileBytes(".qav.night", "someone's notes\n");
  int code = 0;
  std::string cause;
  try {
    ReadNightRecord(HostFiles());
  } catch (const RunTimeError& error) {
    code = error.code;
    cause = error.failure ? error.failure->cause : "";
  }
  EXPECT_EQ(code, kDiskReadError);
  EXPECT_NE(cause.find("remove it"), std::string::npos) << cause;
}

// The first record and every later one are on the disk before they take the record's name; a
// later one goes through the fixed work file, never a name found in the directory's listing.
TEST(NightRecord, EachRecordIsSyncedBeforeItTakesItsName) {
  ScopedTempDir dir;
  // Both passes share the directory and their order counts: the first leaves the record that sends
  // the second through the work file.
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "the first record" : "a later record");
    // A new file system for each pass, so its trace holds that pass's steps alone.
    FaultyFileSystem files;
    WriteNightRecord(files, SampleRecord());
    const std::vector<std::string>& trace = files.trace();
    const std::string made = first ? "CreateReplacing .qav.night"
                                   : "CreateReplacement " + std::string(kNightRecordWorkName);
    auto created = std::find(trace.begin(), trace.end(), made);
    // Each search starts where the one before stopped, so finding the last step proves all three
    // came in this order. If one is missing, the later searches start at the end and find nothing.
    auto synced = std::find(created, trace.end(), "Sync");
    auto placed = std::find(synced, trace.end(), "PutInPlace .qav.night");
    ASSERT_NE(created, trace.end()) << testing::PrintToString(trace);
    EXPECT_NE(placed, trace.end())
        << "synced, then put in place: " << testing::PrintToString(trace);
    EXPECT_EQ(ReadFileBytes(".qav.night"), SampleRecord().Text());
  }
  EXPECT_FALSE(std::filesystem::exists(kNightRecordWorkName));
}

}  // namespace
}  // namespace qav
