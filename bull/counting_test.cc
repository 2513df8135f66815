/*
 * Checks the two counters behind the bulletins: CountAds, which divides a file's size by the
 * 432-byte record, and CountMessages, which reads 768-byte records and sorts them by key. The
 * tests write real files into a temporary directory and count them through HostFiles, or through
 * FaultyFileSystem when the order of operations matters or one of them must fail. A message record
 * holds its key's length in byte 63 and the text from byte 64, which some tests patch by hand.
 */
#include "bull/counting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/records.h"
#include "files/run_time_error.h"
#include "testing/faulty_file_system.h"
#include "testing/test_support.h"

namespace qav {
namespace {

// An ad file of `size` bytes; sparse, so even the largest sizes cost nothing.
void MakeFileOfSize(const char* name, std::uint64_t size) {
  // truncate needs an existing file, and emptying it first lets the cases reuse one name whatever
  // size the last one left.
  WriteFileBytes(name, "");
  ASSERT_EQ(truncate(name, static_cast<off_t>(size)), 0);
}

// The filler goes in before the key, or it would overwrite it. With 'x' around the key, a
// comparison that looks at the wrong bytes finds no category.
std::string Message(std::string_view key) {
  MessageRecord record;
  record.bytes.fill('x');
  record.SetCategoryKey(key);
  return std::string(record.bytes.begin(), record.bytes.end());
}

// The expected counts when one category alone has messages; position 0 stands for no category and
// leaves all sixteen at zero.
MessageCounts Only(int position, std::uint64_t count) {
  MessageCounts counts{};
  if (position != 0) counts[static_cast<std::size_t>(position - 1)] = count;
  return counts;
}

// Sizes on both sides of a record's edge: 863 bytes are one ad and 431 bytes over, 1000 are two
// and 136 over. A 16-bit counter would turn 65,536 into 0 and 100,000 into 34,464.
TEST(CountAds, WholeRecordsOnlyAndNeverWrapped) {
  struct Case {
    std::uint64_t size;
    std::uint64_t ads;
  };
  const Case kCases[] = {
      {0, 0},
      {431, 0},
      {432, 1},
      {863, 1},
      {864, 2},
      {1000, 2},
      {32767ull * 432, 32767},
      // Beyond what the door's 16-bit counter could show: the true number.
      {32768ull * 432, 32768},
      {65536ull * 432 + 431, 65536},
      {100000ull * 432, 100000},
  };
  ScopedTempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    MakeFileOfSize("FORSALE.DAT", c.size);
    EXPECT_EQ(CountAds(HostFiles(), "FORSALE.DAT"), c.ads);
  }
}

// A missing file and a missing directory have different codes: MISSING.DAT gives file not found,
// NODIR/PETS.DAT path not found. A directory standing under an ad file's name is refused like a
// read-only file.
TEST(CountAds, RefusedFilesEndTheRun) {
  ScopedTempDir dir;
  WriteFileBytes("PETS.DAT", std::string(432, 'a'));
  MakeReadOnly("PETS.DAT");
  std::filesystem::create_directory("AUTO.DAT");
  struct Case {
    const char* name;
    int code;
  };
  // Opened for reading and writing although only measured: a read-only ad file stops the run.
  for (const Case& c : {Case{"PETS.DAT", kAccessDenied}, Case{"MISSING.DAT", kFileNotFound},
                        Case{"NODIR/PETS.DAT", kPathNotFound}, Case{"AUTO.DAT", kAccessDenied}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureCodeOf([&] { CountAds(HostFiles(), c.name); }), c.code);
  }
}

// The colour pass hangs a gauge step on this hook for its last category, so its place in the order
// shows on screen. The trace is copied inside the hook and holds only the open at that moment; the
// full trace also shows that the ads are never read.
TEST(CountAds, HookRunsBetweenOpenAndSizeAndFileIsClosed) {
  ScopedTempDir dir;
  WriteFileBytes("PETS.DAT", std::string(864, 'a'));
  FaultyFileSystem files(HostFiles(), 0, kOk);
  std::vector<std::string> at_hook;
  EXPECT_EQ(CountAds(files, "PETS.DAT", [&] { at_hook = files.trace(); }), 2u);
  EXPECT_EQ(at_hook, std::vector<std::string>{"Open PETS.DAT"});
  EXPECT_EQ(files.trace(), (std::vector<std::string>{"Open PETS.DAT", "Size", "Close"}));
}

// Each file holds one message, so a wrong match shows as a 1 in the wrong place. HELP WANTED must
// not count as WANTED, which it contains, nor PETS as the PETS & ANIMALS it begins.
TEST(CountMessages, MatchesKeysByteForByte) {
  struct Case {
    const char* name;
    std::string key;
    int position;  // 0: counted nowhere
  };
  const Case kCases[] = {
      {"key of position 1", "COMMERCIAL LISTING", 1},
      {"label text is not the key", "COMMERCIAL LISTINGS", 0},
      {"lower case", "commercial listing", 0},
      {"lower-case help wanted", "help wanted", 0},
      {"trailing space", "FOR SALE ", 0},
      {"leading space", " FOR SALE", 0},
      {"for sale", "FOR SALE", 4},
      {"help wanted is not wanted", "HELP WANTED", 6},
      {"wanted", "WANTED", 13},
      {"prefix of a key", "PETS", 0},
      {"last position", "PETS & ANIMALS", 16},
      {"zero-length key", "", 0},
  };
  ScopedTempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes("MESSAGES.DAT", Message(c.key));
    EXPECT_EQ(CountMessages(HostFiles()), Only(c.position, 1));
  }
}

TEST(CountMessages, CountsEachCategorySeparately) {
  ScopedTempDir dir;
  WriteFileBytes("MESSAGES.DAT", Message("WANTED") + Message("HELP WANTED") + Message("WANTED") +
                                     Message("WANTED") + Message("GARAGE SALES"));
  MessageCounts expected{};
  // Index is position minus one: WANTED is 13, HELP WANTED 6, GARAGE SALES 11.
  expected[12] = 3;
  expected[5] = 1;
  expected[10] = 1;
  EXPECT_EQ(CountMessages(HostFiles()), expected);
}

TEST(CountMessages, OddLengthsAndEmptyFiles) {
  ScopedTempDir dir;
  // 1000 bytes: one message and 232 bytes that hold a key where a second one would have it.
  std::string bytes = Message("FOR SALE") + std::string(232, '\0');
  // Byte 831 is the length byte of the would-be second record and the six letters follow it, all
  // inside the 1000 bytes. Only the rule that a part-record is not read keeps WANTED at zero.
  bytes[768 + 63] = 6;
  bytes.replace(768 + 64, 6, "WANTED");
  WriteFileBytes("MESSAGES.DAT", bytes);
  EXPECT_EQ(CountMessages(HostFiles()), Only(4, 1));

  WriteFileBytes("MESSAGES.DAT", "");
  EXPECT_EQ(CountMessages(HostFiles()), MessageCounts{});

  // A length byte the door never writes reaches no further than the record.
  std::string corrupt = Message("WANTED");
  // The length byte now says 255 instead of 6, so the key no longer equals WANTED and the message
  // counts nowhere.
  corrupt[63] = static_cast<char>(255);
  WriteFileBytes("MESSAGES.DAT", corrupt);
  EXPECT_EQ(CountMessages(HostFiles()), MessageCounts{});
}

// CountMessages asks for blocks of 256, 256, 256 and 232 records. A full block holds each category
// 16 times, so a block skipped or counted twice would shift all sixteen counts.
TEST(CountMessages, ReadsInBlocksAcrossBoundaries) {
  ScopedTempDir dir;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += Message(kCategoryTable[i % 16].MessageKey);
  WriteFileBytes("MESSAGES.DAT", bytes);
  FaultyFileSystem files(HostFiles(), 0, kOk);
  MessageCounts counts = CountMessages(files);
  // 1000 = 62 x 16 + 8: the first eight categories have one more.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(counts[i], i < 8 ? 63u : 62u) << i;
  auto reads = std::count(files.trace().begin(), files.trace().end(), "Read");
  EXPECT_GE(reads, 1);
  // Four blocks are expected; the limit leaves some room, yet is far below the 1000 reads of a
  // record at a time.
  EXPECT_LE(reads, 8) << "MESSAGES.DAT must be read in large blocks, not a record at a time";
  EXPECT_EQ(files.trace().front(), "Open MESSAGES.DAT");
  EXPECT_EQ(files.trace().back(), "Close");
}

// 33,002 messages make 128 full blocks and one of 234. The two for PETS & ANIMALS come last, so
// they are lost if the final short block is not counted.
TEST(CountMessages, CountsPastSixteenBits) {
  ScopedTempDir dir;
  {
    // The inner scope closes the stream, which writes out its buffer before the file is counted.
    std::ofstream out("MESSAGES.DAT", std::ios::binary);
    const std::string wanted = Message("WANTED");
    for (int i = 0; i < 33000; ++i) out << wanted;
    out << Message("PETS & ANIMALS") << Message("PETS & ANIMALS");
  }
  MessageCounts expected{};
  expected[12] = 33000;
  expected[15] = 2;
  EXPECT_EQ(CountMessages(HostFiles()), expected);
}

// The same call fails in two ways: first there is no file, then there is one that cannot be opened
// for writing, although counting only reads it.
TEST(CountMessages, RefusedOrMissingFileEndsTheRun) {
  ScopedTempDir dir;
  EXPECT_EQ(FailureCodeOf([] { CountMessages(HostFiles()); }), kFileNotFound);
  WriteFileBytes("MESSAGES.DAT", Message("WANTED"));
  MakeReadOnly("MESSAGES.DAT");
  EXPECT_EQ(FailureCodeOf([] { CountMessages(HostFiles()); }), kAccessDenied);
}

// A MESSAGES.DAT cut while it is read (a sysop's clean-up, a restore) holds fewer messages than
// were counted: a read error, never a short count taken for the whole.
TEST(CountMessages, FileCutUnderTheCountIsAReadError) {
  ScopedTempDir dir;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += Message("WANTED");
  WriteFileBytes("MESSAGES.DAT", bytes);
  FaultyFileSystem files(HostFiles(), 0, kOk);
  files.before = [](const FileOperation& operation) {
    // The count of 1000 is taken before the first read, when the file is cut to 300 records. The
    // first block of 256 still fits; the second finds 44 records where it wants 256. The hook
    // returns kOk, so the error comes from the short file and not from an injected fault.
    if (operation.name == "Read") std::filesystem::resize_file("MESSAGES.DAT", 300 * 768);
    return kOk;
  };
  EXPECT_EQ(FailureCodeOf([&] { CountMessages(files); }), kDiskReadError);
}

TEST(CountMessages, FailedReadEndsTheRun) {
  ScopedTempDir dir;
  WriteFileBytes("MESSAGES.DAT", Message("WANTED"));
  // Open, Size, then the first Read fails as a bad sector would.
  FaultyFileSystem files(HostFiles(), 3, kDiskReadError);
  EXPECT_EQ(FailureCodeOf([&] { CountMessages(files); }), kDiskReadError);
  // Confirms that the third operation was the read; the code alone could have come from a fault
  // injected elsewhere.
  EXPECT_EQ(files.failed(), "Read");
}

}  // namespace
}  // namespace qav
