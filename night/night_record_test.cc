#include "night/night_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files/run_time_error.h"
#include "night/night_record_text.h"
#include "process/program.h"
#include "testing/faulty_file_system.h"
#include "testing/holding_process.h"
#include "testing/test_support.h"

namespace qav {
namespace {

using qav::ScopedZone;

NightRecord SampleRecord() {
  NightRecord record;
  record.night = {1766549700, 3600};
  record.File("COMMLST.DAT").aged = {1766549702, 3600};
  AdFileEntry& free = record.File("FREE.DAT");
  free.aged = {1766463301, 3600};
  free.replacing = AdFileEntry::Replacing{{2049, 131090}, 46};
  free.kept = AdFileEntry::KeptOld{4320, 8640, 864};
  record.File("PETS.DAT").kept = AdFileEntry::KeptOld{432, 0, 0};
  record.stats.owed = 12;
  StatsRecord read;
  read.bytes = {1, 0, 0x30, 0x75, 2, 0};
  record.stats.replacing = StatsEntry::Replacing{{2049, 77}, 12, read, false};
  return record;
}

std::vector<std::uint8_t> BothSlots(const NightRecord& older, std::uint64_t older_sequence,
                                    const NightRecord& newer, std::uint64_t newer_sequence) {
  std::vector<std::uint8_t> bytes(2 * kSlotSize);
  const auto first = EncodeSlot(older, older_sequence);
  const auto second = EncodeSlot(newer, newer_sequence);
  std::copy(first.begin(), first.end(), bytes.begin());
  std::copy(second.begin(), second.end(), bytes.begin() + kSlotSize);
  return bytes;
}

std::optional<NightRecord> Read(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t sequence = 0;
  std::size_t slot = 0;
  return RecordFromBytes(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &sequence,
      &slot);
}

// The slot's layout, pinned byte for byte where a later version must read it: the mark, the
// form, the sequence, the night, an ad file's entry, LiveAdCount's part, the checksum.
TEST(NightRecord, TheSlotAsItStandsOnTheDisk) {
  const NightRecord record = SampleRecord();
  const auto slot = EncodeSlot(record, 0x0102030405060708);
  EXPECT_EQ(std::string(slot.begin(), slot.begin() + 8), "QAVNIGHT");
  const std::vector<std::uint8_t> head(slot.begin() + 8, slot.begin() + 24);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 8, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));
  // FREE.DAT, the third ad file: its entry at 40 + 2 x 64.
  const std::uint8_t* free = slot.data() + 40 + 2 * 64;
  EXPECT_EQ(LoadInt16(free + 12), 3) << "its flags: a replacement, a kept old file";
  EXPECT_EQ(free[24], 0x12) << "the new file's inode 131090, low byte first";
  EXPECT_EQ(free[32], 46) << "its drops";
  std::optional<std::pair<NightRecord, std::uint64_t>> read = DecodeSlot(slot);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->first, record);
  EXPECT_EQ(read->second, 0x0102030405060708u);
}

// The checksum is CRC-32 as zlib computes it, of the slot's first 2044 bytes, low byte first:
// a reader of qav(5) that is not the suite's checks the same number.
TEST(NightRecord, TheChecksumIsCrc32OfTheSlotBeforeIt) {
  struct Case {
    const char* name;
    Instant night;
    std::uint32_t crc;
  };
  const Case kCases[] = {
      {"an empty record", {}, 0x2501aae7},
      {"a night begun", {1798170902, 3600}, 0x90b6f041},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NightRecord record;
    record.night = c.night;
    const auto slot = EncodeSlot(record, 1);
    const std::uint32_t crc = slot[2044] | slot[2045] << 8 | slot[2046] << 16 |
                              static_cast<std::uint32_t>(slot[2047]) << 24;
    EXPECT_EQ(crc, c.crc);
  }
}

// The newer good slot is the record: a write torn by a crash spoils only the slot it wrote.
TEST(NightRecord, TheNewerGoodSlotIsTheRecord) {
  NightRecord older, newer = SampleRecord();
  older.stats.owed = 3;
  EXPECT_EQ(Read(BothSlots(older, 7, newer, 8)), newer);
  EXPECT_EQ(Read(BothSlots(newer, 9, older, 8)), newer) << "slots are written in turn";
  std::vector<std::uint8_t> torn = BothSlots(older, 7, newer, 8);
  torn[kSlotSize + 100] ^= 0x40;  // a byte of the newer slot that never reached the disk
  EXPECT_EQ(Read(torn), older);
  torn[100] ^= 0x40;
  EXPECT_FALSE(Read(torn).has_value()) << "no good slot: no record";
  std::vector<std::uint8_t> short_file = BothSlots(older, 7, newer, 8);
  short_file.pop_back();
  EXPECT_FALSE(Read(short_file).has_value());
  // A slot of a later form, or with flags this version does not know, is no slot it can read.
  std::vector<std::uint8_t> later = BothSlots(older, 7, newer, 8);
  later[kSlotSize + 8] = 3;
  EXPECT_EQ(Read(later), older) << "a slot of another form is passed over";
}

TEST(NightRecord, KeptInPlaceOfTheRunsOwnAndWrittenInTurn) {
  ScopedTempDir dir;
  {
    NightRecordFile file(HostFiles());
    EXPECT_EQ(file.Read(), NightRecord{}) << "no record yet: nothing aged";
    file.Write(SampleRecord());
  }
  struct stat made {};
  ASSERT_EQ(stat(".qav.night", &made), 0);
  EXPECT_EQ(made.st_size, 4096);
  EXPECT_EQ(made.st_mode & 07777, 0600u) << "no other user can read it, so none can lock it";
  EXPECT_FALSE(std::filesystem::exists(kNightRecordWorkName));
  NightRecord later = SampleRecord();
  later.stats = {};
  {
    NightRecordFile file(HostFiles());
    EXPECT_EQ(file.Read(), SampleRecord());
    for (int i = 0; i < 3; ++i) {
      later.stats.owed = static_cast<std::uint64_t>(i);
      file.Write(later);
    }
  }
  struct stat written {};
  ASSERT_EQ(stat(".qav.night", &written), 0);
  EXPECT_EQ(written.st_ino, made.st_ino) << "written where it stands, never renamed";
  NightRecordFile file(HostFiles());
  EXPECT_EQ(file.Read(), later);
}

// Each write is on the disk before the run goes on: the next step (a rename) relies on it.
TEST(NightRecord, EachWriteIsSyncedBeforeTheNextStep) {
  ScopedTempDir dir;
  FaultyFileSystem files;
  {
    NightRecordFile file(files);
    file.Read();
    file.Write(SampleRecord());
    file.Write(NightRecord{});
  }
  std::vector<std::string> trace = files.trace();
  auto made = std::find(trace.begin(), trace.end(), "CreateOwnFile .qav.night.new");
  ASSERT_NE(made, trace.end()) << testing::PrintToString(trace);
  auto synced = std::find(made, trace.end(), "Sync .qav.night.new");
  auto placed = std::find(synced, trace.end(), "PutInPlace .qav.night");
  ASSERT_NE(placed, trace.end()) << "synced, then put in place: " << testing::PrintToString(trace);
  auto written = std::find(placed, trace.end(), "Write");
  EXPECT_NE(std::find(written, trace.end(), "SyncData .qav.night.new"), trace.end())
      << "a write in place, then its sync: " << testing::PrintToString(trace);
}

TEST(NightRecord, AFileThatIsNoRecordIsNotTakenForOne) {
  ScopedTempDir dir;
  WriteFileBytes(".qav.night", "someone's notes\n");
  int code = 0;
  std::string cause;
  try {
    NightRecordFile(HostFiles()).Read();
  } catch (const RunTimeError& error) {
    code = error.code;
    cause = error.failure ? error.failure->cause : "";
  }
  EXPECT_EQ(code, kDiskReadError);
  EXPECT_NE(cause.find("remove it"), std::string::npos) << cause;
}

// A record another process holds (a night whose lock file a sysop removed) stops this night.
TEST(NightRecord, ASecondNightMeetsTheFirstAtTheRecord) {
  ScopedTempDir dir;
  {
    NightRecordFile first(HostFiles());
    first.Read();
    first.Write(SampleRecord());
  }
  test::HoldingProcess other([] {
    int fd = open(".qav.night", O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return fd >= 0 && fcntl(fd, F_SETLK, &whole) == 0;
  });
  ASSERT_TRUE(other.ready());
  int code = 0;
  std::string said;
  try {
    NightRecordFile(HostFiles()).Read();
  } catch (const RunRefused& refused) {
    code = refused.code;
    said = refused.message;
  }
  EXPECT_EQ(code, 75);
  EXPECT_NE(said.find("which holds the night record"), std::string::npos) << said;
}

// The record of the version before, a text file of local dates: read as it says in the zone
// in force, and replaced by the record's own form at the first write.
TEST(NightRecord, TheOlderTextRecordIsReadOnceAndReplaced) {
  ScopedTempDir dir;
  ScopedZone zone("CET-1");
  const std::string heading =
      "# qavmaint's night record: the local date each ad file was last aged\n";
  WriteFileBytes(
      ".qav.night",
      heading + "COMMLST.DAT aged=2026-12-24T04:15:02\nPETS.DAT aged=2026-12-23T04:15:01\n");
  NightRecordFile file(HostFiles());
  const NightRecord record = file.Read();
  EXPECT_EQ(record.File("COMMLST.DAT").aged.utc, 1798082102) << "04:15:02 at UTC+1";
  EXPECT_EQ(record.File("PETS.DAT").aged.utc, 1797995701);
  EXPECT_EQ(record.File("FREE.DAT").aged.utc, 0);
  file.Write(record);
  std::uint64_t sequence = 0;
  std::size_t slot = 0;
  EXPECT_EQ(RecordFromBytes(ReadFileBytes(".qav.night"), &sequence, &slot), record);
  const std::string kNotRecords[] = {
      heading + "TEMP.DAT aged=2026-12-24T04:15:02\n",
      heading + "COMMLST.DAT aged=2026-12-24 04:15:02\n",
      heading + "FREE.DAT replacing=2026-12-24T04:15:03 owes=4\n",
      heading + "FREE.DAT replacing=2026-12-24T04:15:03 owes= new=1:2\n",
      heading + "FREE.DAT colour=green\n",
  };
  for (const std::string& text : kNotRecords) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(RecordFromText(text, HostFiles()).has_value());
  }
}

}  // namespace
}  // namespace qav
