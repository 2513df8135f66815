/*
 * Checks RecordFile against real files in a temporary directory: where the position stands after
 * each success or failure, which bytes end up on the disk, and which code or exception a failure
 * gives. The tests write their input with plain helpers, work on it through a RecordFile, and
 * compare the outcome by reading the file back or by catching the failure as a code. Records are
 * filled with their own number, so that one byte tells which record was read.
 */
#include "files/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "files/file.h"
#include "files/run_time_error.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// Fills each byte with the number of the record it lies in: Ads(3) is a record of 0s, one of 1s
// and one of 2s. With `extra`, a part-record follows that carries the next number, so Ads(5, 100)
// ends in 100 bytes of 5.
std::string Ads(std::size_t count, std::size_t extra = 0) {
  std::string bytes(count * AdSizedRecord::kSize + extra, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i / AdSizedRecord::kSize);
  return bytes;
}

class RecordFileTest : public ::testing::Test {
 protected:
  // Declared before `file_` because members are destroyed in reverse order: the file is closed
  // before its directory goes.
  ScopedTempDir dir_;
  RecordFile file_{HostFiles(), AdSizedRecord::kSize};
};

TEST_F(RecordFileTest, PartRecordAtTheEndIsNeitherCountedNorRead) {
  struct Case {
    std::size_t bytes;
    std::uint64_t records;
  };
  // The sizes lie on both sides of the 432-byte boundaries: 863 is one record and 431 bytes, one
  // byte short of a second.
  const Case kCases[] = {{0, 0}, {431, 0}, {432, 1}, {863, 1}, {864, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    WriteFileBytes("FORSALE.DAT", std::string(c.bytes, 'x'));
    file_.Open("FORSALE.DAT");
    EXPECT_EQ(file_.Count(), c.records);
    AdSizedRecord ad;
    for (std::uint64_t i = 0; i < c.records; ++i) file_.Read(ad.bytes);
    // With 431 or 863 bytes this read meets a part-record, with the other sizes the bare end of
    // the file; both must give the same code.
    EXPECT_EQ(FailureCodeOf([&] { file_.Read(ad.bytes); }), kDiskReadError);
    EXPECT_EQ(file_.position(), c.records);  // a failed read does not move on
    file_.Close();
  }
}

TEST_F(RecordFileTest, SeekReadAndWriteAddressRecordByRecord) {
  WriteFileBytes("FORSALE.DAT", Ads(3));
  file_.Open("FORSALE.DAT");
  EXPECT_EQ(file_.position(), 0u);
  AdSizedRecord ad;
  file_.Seek(2);
  file_.Read(ad.bytes);
  EXPECT_EQ(ad.bytes[0], 2);
  EXPECT_EQ(file_.position(), 3u);

  ad.bytes.fill(9);
  file_.Seek(1);
  file_.Write(ad.bytes);
  // The write to record 1 left the position at 2, so the seek skips record 2 and stands exactly at
  // the end of the three records.
  file_.Seek(3);
  file_.Write(ad.bytes);  // extends the file by one record
  EXPECT_EQ(file_.Count(), 4u);
  EXPECT_EQ(file_.position(), 4u);
  file_.Close();

  // Records 0 and 2 keep their numbers; only record 1 and the added record 3 hold 9s.
  std::string expected = Ads(3) + std::string(AdSizedRecord::kSize, '\x09');
  std::fill_n(expected.begin() + AdSizedRecord::kSize, AdSizedRecord::kSize, '\x09');
  EXPECT_EQ(ReadFileBytes("FORSALE.DAT"), expected);
}

TEST_F(RecordFileTest, BlocksMoveWholeRecords) {
  WriteFileBytes("FORSALE.DAT", Ads(5, 100));
  file_.Open("FORSALE.DAT");
  file_.Seek(1);
  std::vector<std::uint8_t> block(3 * AdSizedRecord::kSize + 10);  // room for 3 records and a bit
  EXPECT_EQ(file_.ReadBlock(block), 3u);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[2 * AdSizedRecord::kSize], 3);
  EXPECT_EQ(file_.position(), 4u);
  // From record 4 on, 432 + 100 bytes are left: one whole record, although the buffer has room for
  // three.
  EXPECT_EQ(file_.ReadBlock(block), 1u);  // the part-record behind record 4 is not read
  EXPECT_EQ(file_.ReadBlock(block), 0u);
  std::vector<std::uint8_t> pair(2 * AdSizedRecord::kSize);
  file_.Seek(3);
  file_.ReadWholeBlock(pair);
  EXPECT_EQ(pair[AdSizedRecord::kSize], 4);
  EXPECT_EQ(file_.position(), 5u);
  // One whole record is left here and `pair` needs two. ReadBlock would return 1, while
  // ReadWholeBlock must fail.
  file_.Seek(4);
  EXPECT_EQ(FailureCodeOf([&] { file_.ReadWholeBlock(pair); }), kDiskReadError);
  EXPECT_EQ(file_.position(), 4u);  // a failed read does not move on
  file_.Close();

  WriteFileBytes("TEMP.DAT", "");
  RecordFile temp(HostFiles(), AdSizedRecord::kSize);
  temp.Open("TEMP.DAT");
  std::string two = Ads(2);
  temp.WriteBlock({reinterpret_cast<const std::uint8_t*>(two.data()), two.size()});
  EXPECT_EQ(temp.position(), 2u);
  temp.Close();
  EXPECT_EQ(ReadFileBytes("TEMP.DAT"), two);
}

TEST_F(RecordFileTest, CountIsExactBeyondSixteenBits) {
  const std::uint64_t kRecords = 70000;  // above 65,536, so a 16-bit count would wrap
  int fd = open("MESSAGES.DAT", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // Lengthening the file with ftruncate spares writing 70,000 records. The one byte more is a
  // part-record that the count must leave out and the last read must refuse.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kRecords * MessageSizedRecord::kSize + 1)), 0);
  close(fd);
  RecordFile messages(HostFiles(), MessageSizedRecord::kSize);
  messages.Open("MESSAGES.DAT");
  EXPECT_EQ(messages.Count(), kRecords);
  MessageSizedRecord last;
  messages.Seek(kRecords - 1);
  messages.Read(last.bytes);
  EXPECT_EQ(FailureCodeOf([&] { messages.Read(last.bytes); }), kDiskReadError);
}

TEST_F(RecordFileTest, OperationsOnAClosedFileFailWith103) {
  AdSizedRecord ad;
  const std::pair<const char*, std::function<void()>> kSteps[] = {
      {"Count", [&] { file_.Count(); }},         {"Read", [&] { file_.Read(ad.bytes); }},
      {"Write", [&] { file_.Write(ad.bytes); }}, {"Seek", [&] { file_.Seek(0); }},
      {"Sync", [&] { file_.Sync(); }},           {"Close", [&] { file_.Close(); }},
  };
  // `file_` has never been opened at this point; the steps after the loop check that a file opened
  // and closed again fails the same way.
  for (const auto& [name, step] : kSteps) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureCodeOf(step), kFileNotOpen);
  }
  WriteFileBytes("FORSALE.DAT", "");
  file_.Open("FORSALE.DAT");
  file_.Close();
  EXPECT_EQ(FailureCodeOf([&] { file_.Count(); }), kFileNotOpen);
}

// The night hands a file a door holds from one try to the next: moved, it keeps its handle and
// its place; the one it came from is closed; a new file it is moved over goes, the old stands.
TEST_F(RecordFileTest, MovedFileKeepsItsHandleAndPlace) {
  WriteFileBytes("FORSALE.DAT", Ads(3));
  file_.Open("FORSALE.DAT");
  file_.Seek(1);
  RecordFile held = std::move(file_);
  EXPECT_FALSE(file_.is_open());
  EXPECT_EQ(FailureCodeOf([&] { file_.Count(); }), kFileNotOpen);
  ASSERT_TRUE(held.is_open());
  EXPECT_EQ(held.position(), 1u);
  AdSizedRecord ad;
  held.Read(ad.bytes);
  EXPECT_EQ(ad.bytes[0], 1);

  RecordFile temp(HostFiles(), AdSizedRecord::kSize);
  temp.CreateReplacement(held, "TEMP.DAT");
  temp.Write(ad.bytes);
  RecordFile closed(HostFiles(), AdSizedRecord::kSize);
  // PutInPlace was never called, so TEMP.DAT is still an unfinished replacement; assigning over
  // its owner must remove it and leave the file behind `held` alone.
  temp = std::move(closed);
  EXPECT_FALSE(fs::exists("TEMP.DAT")) << "the new file outlived the one moved over it";
  held.Close();
  EXPECT_EQ(ReadFileBytes("FORSALE.DAT"), Ads(3));
}

// A short buffer is a fault of the program, so it comes as an exception of its own kind and not as
// a DOS code. The refused write must leave the file's bytes as they were.
TEST_F(RecordFileTest, BufferShorterThanARecordIsRefused) {
  WriteFileBytes("FORSALE.DAT", Ads(1));
  file_.Open("FORSALE.DAT");
  StatsSizedRecord small;
  EXPECT_THROW(file_.Read(small.bytes), std::invalid_argument);
  EXPECT_THROW(file_.Write(small.bytes), std::invalid_argument);
  EXPECT_EQ(ReadFileBytes("FORSALE.DAT"), Ads(1));
}

TEST_F(RecordFileTest, OpenAndReplaceFailuresGiveTheirDosCodes) {
  WriteFileBytes("LOCKED.DAT", Ads(1));
  MakeReadOnly("LOCKED.DAT");
  WriteFileBytes("PLAIN", "");
  fs::create_directory("FREE.DAT");
  struct Case {
    const char* name;
    int open_code;
    int replace_code;  // a new file to replace it whole, as a text file is written
  };
  // MISSING.DAT is the one name where the two codes differ: opening needs the file to be there,
  // while a replacement can be made for a name that does not exist yet.
  const Case kCases[] = {
      {"MISSING.DAT", kFileNotFound, kOk},
      {"NODIR/FORSALE.DAT", kPathNotFound, kPathNotFound},
      {"NODIR\\FORSALE.DAT", kPathNotFound, kPathNotFound},
      {"PLAIN/FORSALE.DAT", kPathNotFound, kPathNotFound},  // ENOTDIR
      {"LOCKED.DAT", kAccessDenied, kAccessDenied},         // read-only, even for root
      {"FREE.DAT", kAccessDenied, kAccessDenied},           // a directory of that name
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordFile file(HostFiles(), AdSizedRecord::kSize);
    EXPECT_EQ(FailureCodeOf([&] { file.Open(c.name); }), c.open_code);
    EXPECT_EQ(FailureCodeOf([&] { File(HostFiles()).CreateReplacing(c.name); }), c.replace_code);
  }
  EXPECT_EQ(ReadFileBytes("LOCKED.DAT"), Ads(1));  // a refused replacement changed nothing
}

TEST_F(RecordFileTest, FullDiskFailsTheWriteWith101) {
  AdSizedRecord ad;
  RecordFile full(HostFiles(), AdSizedRecord::kSize);
  // /dev/full is a Linux device that can be opened like a file but fails each write with ENOSPC,
  // so no disk has to be filled.
  full.Open("/dev/full");
  EXPECT_EQ(FailureCodeOf([&] { full.Write(ad.bytes); }), kDiskWriteError);
  EXPECT_EQ(full.position(), 0u);
  std::vector<std::uint8_t> block(2 * AdSizedRecord::kSize);
  EXPECT_EQ(FailureCodeOf([&] { full.WriteBlock(block); }), kDiskWriteError);
}

TEST_F(RecordFileTest, TooManyOpenFilesGives4) {
  WriteFileBytes("FORSALE.DAT", "");
  // One call of each kind first: the sanitizers' type checks need a file handle the first time.
  file_.Open("FORSALE.DAT");
  file_.Close();
  // The lower-case spelling matches no name exactly, so this call goes through the search that
  // ignores case. Its result does not matter here.
  FailureCodeOf([&] { file_.Open("forsale.dat"); });
  file_.Close();
  RecordFile old_file(HostFiles(), AdSizedRecord::kSize);
  old_file.Open("FORSALE.DAT");
  // A directory the run has not read yet: finding a name in it ignoring case needs a handle.
  fs::create_directory("sub");
  WriteFileBytes("sub/forsale.dat", "");
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit is lowered. The hard limit stays, so the saved value can be set again
  // without privileges.
  low.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> spent;
  // Opens until the limit refuses one more, which leaves no descriptor for the three calls that
  // follow.
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) spent.push_back(fd);
  int open_code = FailureCodeOf([&] { file_.Open("FORSALE.DAT"); });
  RecordFile temp(HostFiles(), AdSizedRecord::kSize);
  int create_code = FailureCodeOf([&] { temp.CreateReplacement(old_file, "TEMP.DAT"); });
  int lookup_code =
      FailureCodeOf([&] { file_.Open("SUB/FORSALE.DAT"); });  // through the directory scan
  for (int fd : spent) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  // The codes are compared only now, with the descriptors given back and the limit restored, so
  // that the checks themselves do not run short of handles.
  EXPECT_EQ(open_code, kTooManyOpenFiles);
  EXPECT_EQ(create_code, kTooManyOpenFiles);
  EXPECT_EQ(lookup_code, kTooManyOpenFiles);
}

TEST_F(RecordFileTest, FailureNamesTheCallersLine) {
  RunTimeError first{}, second{};
  try {
    file_.Open("MISSING.DAT");
  } catch (const RunTimeError& error) {
    first = error;
  }
  try {
    // This must stay a second call on a line of its own: the default argument takes the location
    // of the call, so one call in a loop would give the same offset twice.
    file_.Open("MISSING.DAT");
  } catch (const RunTimeError& error) {
    second = error;
  }
  EXPECT_EQ(first.code, kFileNotFound);
  EXPECT_EQ(first.segment, second.segment);
  EXPECT_NE(first.offset, second.offset);
}

}  // namespace
}  // namespace qav
