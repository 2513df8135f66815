// What the suite writes, read back from the door's side under the DOS emulator: QAV.CFG as
// qavcfg wrote it from an answer file, the data files by name, and both bulletins qavbull wrote
// at the DOS paths of QAV.CFG, through the same drive C: on both sides.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/category.h"
#include "data/records.h"
#include "testing/ad_records.h"
#include "testing/test_support.h"
#include "tests/dos/dosbox_run.h"
#include "tests/maint_runs.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

// What READER.COM says of a file's bytes: size, records of `record_size`, CR LF pairs, lone CR,
// lone LF, bytes of 128 and above, and the FNV-1a sum of them all, as words.
std::vector<std::string> Scan(const std::string& bytes, std::size_t record_size) {
  std::uint32_t crlf = 0, lone_cr = 0, lone_lf = 0, high = 0, sum = 2166136261u;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    high += byte >= 128;
    sum = (sum ^ byte) * 16777619u;
    const bool after_cr = at > 0 && bytes[at - 1] == '\r';
    if (byte == '\n') ++(after_cr ? crlf : lone_lf);
    if (byte == '\r' && (at + 1 == bytes.size() || bytes[at + 1] != '\n')) ++lone_cr;
  }
  std::vector<std::string> words;
  for (std::uint64_t n :
       {std::uint64_t{bytes.size()}, std::uint64_t{bytes.size() / record_size}, std::uint64_t{crlf},
        std::uint64_t{lone_cr}, std::uint64_t{lone_lf}, std::uint64_t{high}, std::uint64_t{sum}})
    words.push_back(std::to_string(n));
  return words;
}

std::string Message(const char* key) {
  MessageRecord message;
  message.SetCategoryKey(key);
  return std::string(reinterpret_cast<const char*>(message.bytes.data()), message.kSize);
}

// The sysop's set-up: drive C: holds the QAV directory C:\QAV and the BBS's C:\BULL.
constexpr char kAnswers[] =
    "C:\\QAV\\\nGAP\nC:\\BBS\\NODE1\\\nMY GREAT BBS\nJANE SYSOP\n0\n"
    "C:\\BULL\\QAVBULL.ANS\nC:\\BULL\\QAVBULL.ASC\n";

// The door's files as a busy BBS has them: position p's ad file with p ads (FORSALE.DAT with a
// part record behind them), four messages, the door's counters.
void LayOutAds(const fs::path& qav) {
  for (const Category& category : kCategoryTable) {
    std::string bytes;
    for (int n = 0; n < category.position; ++n)
      bytes +=
          TaggedAd(static_cast<std::uint8_t>(category.position), static_cast<std::uint32_t>(n), 10);
    if (category.position == 4) bytes += std::string(100, '\xDB');
    WriteFileBytes(qav / category.AdFileName, bytes);
  }
  WriteFileBytes(qav / "MESSAGES.DAT", Message("FOR SALE") + Message("FOR SALE") +
                                           Message("PETS & ANIMALS") + Message("NO SUCH"));
  WriteFileBytes(qav / "STATS.DAT", StatsBytes(11, -300, 22));
}

TEST(DosSide, ReadsTheConfigurationTheDataFilesAndTheBulletinsAsWritten) {
  if (!DosBoxUnavailable().empty()) GTEST_SKIP() << DosBoxUnavailable();
  ScopedTempDir scratch(ScratchRoot());
  const fs::path drive = scratch.path(), qav = drive / "QAV";
  fs::create_directories(qav);
  fs::create_directories(drive / "BULL");
  const std::string mapping = "QAV_DRIVE_C=" + drive.string();
  PipeRun setup = RunWithPipes("qavcfg", qav, kAnswers, {mapping, "PATH="});
  ASSERT_EQ(setup.exit_code, 0) << setup.output << setup.error;
  LayOutAds(qav);
  PipeRun bulletins = RunWithPipes("qavbull", qav, "", {mapping});
  ASSERT_EQ(bulletins.exit_code, 0) << bulletins.output << bulletins.error;

  const fs::path d = scratch.Beside("d");
  fs::create_directory(d);
  DosBoxRun reader(drive, "\\QAV", d, DosProgramLine(d, "READER", ""));
  ASSERT_TRUE(reader.Wait(60)) << reader.Log();
  const std::string result = reader.Result();
  SCOPED_TRACE(result);

  const std::string config = ReadFileBytes(qav / "QAV.CFG");
  const std::vector<std::string> config_words = *ResultWords(result, "FILE QAV.CFG");
  EXPECT_EQ(config_words, Scan(config, 1));
  // Seven lines, each ended by CR LF and nothing else.
  EXPECT_EQ(config_words[2], "7");
  EXPECT_EQ(config_words[3] + config_words[4], "00");
  EXPECT_EQ(ResultText(result, "LINE6"), "C:\\BULL\\QAVBULL.ANS");
  EXPECT_EQ(ResultText(result, "LINE7"), "C:\\BULL\\QAVBULL.ASC");

  for (const Category& category : kCategoryTable) {
    const std::string name(category.AdFileName);
    EXPECT_EQ(ResultWords(result, "FILE " + name), Scan(ReadFileBytes(qav / name), 432)) << name;
  }
  EXPECT_EQ((*ResultWords(result, "FILE FORSALE.DAT"))[1], "4");
  EXPECT_EQ(ResultWords(result, "FILE MESSAGES.DAT"),
            Scan(ReadFileBytes(qav / "MESSAGES.DAT"), 768));
  EXPECT_EQ(ResultText(result, "STATS"), "11 -300 22");

  for (const char* bulletin : {"QAVBULL.ANS", "QAVBULL.ASC"}) {
    SCOPED_TRACE(bulletin);
    const std::string bytes = ReadFileBytes(drive / "BULL" / bulletin);
    const std::optional<std::vector<std::string>> words =
        ResultWords(result, std::string("FILE C:\\BULL\\") + bulletin);
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, Scan(bytes, 1));
    // Code page 437 box lines, every line ended by CR LF.
    EXPECT_NE((*words)[2], "0");
    EXPECT_EQ((*words)[3] + (*words)[4], "00");
    EXPECT_NE((*words)[5], "0");
  }
  std::printf("the DOS lock call on STATS.DAT: %s (0 locked; 1 no such call)\n",
              ResultText(result, "LOCK").value_or("not made").c_str());
}

}  // namespace
}  // namespace qav::test
