#include "maint/expiry_pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "data/category.h"
#include "files/run_time_error.h"
#include "maint/ad_fixtures.h"
#include "testing/console_fakes.h"

namespace qav {
namespace {

using test::AdBytes;
using test::AgedBytes;
using test::MakeAd;
using test::StatsBytes;

// The DOS code the pass ended with; 0 when it completed.
int PassCode(Console& console, FileSystem& files) {
  try {
    RunExpiryPass(console, files);
  } catch (const RunTimeError& error) {
    return error.code;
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

// Many ads over several blocks, with door bytes of every value, through both ways of keeping
// the counter: each survivor's bytes come through as they were but for DaysLeft, in order.
TEST(ExpiryPass, SurvivorsKeepTheirBytesAndOrder) {
  const std::int16_t kDays[] = {3, 1, 2, 0, 5, -5, 32767, -32768, 2, 2};
  for (bool can_map : {true, false}) {
    SCOPED_TRACE(can_map ? "counter mapped" : "counter read and written");
    ScopedTempDir dir;
    test::WriteEmptyAdFiles();
    std::vector<AdRecord> misc, autos;
    for (std::uint32_t i = 0; i < 2500; ++i) misc.push_back(MakeAd(kDays[i % 10], i));
    for (std::uint32_t i = 0; i < 1500; ++i) autos.push_back(MakeAd(1, 9000 + i));
    // A door cut off while appending leaves a part-record: it is no ad and goes.
    std::string misc_bytes = AdBytes(misc) + std::string(100, '\x7f');
    WriteFileBytes("MISC.DAT", misc_bytes);
    WriteFileBytes("AUTO.DAT", AdBytes(autos));
    WriteFileBytes("L&F.DAT", AdBytes({MakeAd(4, 1), MakeAd(1, 2), MakeAd(9, 3)}));
    WriteFileBytes("STATS.DAT", StatsBytes(-1, 0, 32767));
    int misc_dropped = 0;
    std::string misc_aged = AgedBytes(misc_bytes, &misc_dropped);

    test::FaultyFiles files;
    files.can_map = can_map;
    TestConsole test;
    ASSERT_EQ(PassCode(test.console, files), 0);

    EXPECT_TRUE(ReadFileBytes("MISC.DAT") == misc_aged);
    EXPECT_EQ(ReadFileBytes("AUTO.DAT"), "");
    EXPECT_EQ(ReadFileBytes("L&F.DAT"), AdBytes({MakeAd(3, 1), MakeAd(8, 3)}));
    int dropped = misc_dropped + 1500 + 1;
    EXPECT_EQ(ReadFileBytes("STATS.DAT"),
              StatsBytes(-1, static_cast<std::int16_t>(-dropped), 32767));
  }
}

TEST(ExpiryPass, PartRecordsAreNoAds) {
  struct Case {
    const char* name;
    std::size_t extra;
  };
  const Case kCases[] = {{"431 bytes", 431}, {"one ad and 431 bytes", AdRecord::kSize + 431}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    test::WriteEmptyAdFiles();
    std::string bytes = AdBytes({MakeAd(3, 5)});
    bytes.resize(c.extra, 'x');
    WriteFileBytes("PETS.DAT", bytes);
    TestConsole test;
    ASSERT_EQ(PassCode(test.console, HostFiles()), 0);
    EXPECT_EQ(ReadFileBytes("PETS.DAT"), c.extra >= AdRecord::kSize ? AdBytes({MakeAd(2, 5)}) : "");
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
  test::RecordingConsole test;
  test.console.SetForeground(11);  // as the status screen leaves it
  ASSERT_EQ(PassCode(test.console, HostFiles()), 0);

  std::vector<std::string> expected;
  std::vector<std::string> names;
  for (const Category& category : CategoryTable) {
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
  EXPECT_EQ(test.recorder.status_texts, expected);
  EXPECT_EQ(test.recorder.file_texts, names);

  // The longest texts end right at the box's inner border.
  const Screen& screen = test.screen();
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

TEST(ExpiryPass, NeverOpensStatsWhenNothingExpires) {
  ScopedTempDir dir;
  test::WriteEmptyAdFiles();
  WriteFileBytes("FORSALE.DAT", AdBytes({MakeAd(2, 1), MakeAd(-32768, 2)}));
  TestConsole test;
  EXPECT_EQ(PassCode(test.console, HostFiles()), 0);
  EXPECT_FALSE(std::filesystem::exists("STATS.DAT"));
  EXPECT_EQ(ReadFileBytes("FORSALE.DAT"), AdBytes({MakeAd(1, 1), MakeAd(32767, 2)}));
}

TEST(ExpiryPass, NewFileKeepsTheAdFilePermissions) {
  ScopedTempDir dir;
  test::WriteEmptyAdFiles();
  WriteFileBytes("FLEA.DAT", AdBytes({MakeAd(5, 1)}));
  chmod("FLEA.DAT", 0604);
  TestConsole test;
  ASSERT_EQ(PassCode(test.console, HostFiles()), 0);
  struct stat st;
  ASSERT_EQ(stat("FLEA.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

}  // namespace
}  // namespace qav
