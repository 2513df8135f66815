// Every file operation of a qavbull run, made to fail in turn: the run ends with that code and
// the run-time error message, and each bulletin file is either as the BBS had it or its whole
// new document, with no new file left beside it; only a bulletin sent to standard output can
// hold a beginning of its document.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bull/bulletin_run.h"
#include "bull/bulletin_run_test_fixture.h"
#include "bull/golden_bulletins_test_fixture.h"
#include "testing/console_fakes.h"
#include "testing/fault_sweep.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using bull_test::kAdFiles;
using bull_test::Messages;
using test::FaultedRun;

const std::string kOldColor = "yesterday's colour bulletin";
const std::string kOldMono = "yesterday's black-and-white bulletin";

// A QAV directory with a few ads and messages, and yesterday's two bulletins in place.
void WriteQavDirectory(const std::string& mono_path) {
  for (const char* name : kAdFiles) WriteFileBytes(name, "");
  WriteFileBytes("FORSALE.DAT", std::string(3 * 432, 'a'));
  WriteFileBytes("WANTED.DAT", std::string(432 + 100, 'b'));
  WriteFileBytes("PETS.DAT", std::string(2 * 432, 'c'));
  WriteFileBytes("MESSAGES.DAT",
                 Messages("FOR SALE", 3) + Messages("WANTED", 1) + Messages("HELP WANTED", 2));
  WriteFileBytes("QAV.CFG",
                 "PCB\r\nC:\\PCB\\\r\nTHE BBS\r\nSYSOP\r\n19200\r\nC.ANS\r\n" + mono_path + "\r\n");
  WriteFileBytes("C.ANS", kOldColor);
  WriteFileBytes("M.BBS", kOldMono);
}

golden::Counts AdCounts() {
  golden::Counts ads{};
  ads[3] = 3, ads[12] = 1, ads[15] = 2;
  return ads;
}

golden::Counts MessageCounts() {
  golden::Counts messages{};
  messages[3] = 3, messages[12] = 1, messages[5] = 2;
  return messages;
}

// The index in `trace` of the `nth` (from 1) operation named `name`.
std::ptrdiff_t IndexOf(const std::vector<std::string>& trace, const std::string& name, int nth) {
  auto at = trace.begin();
  for (int seen = 0; at != trace.end(); ++at) {
    if (*at == name && ++seen == nth) break;
  }
  return at - trace.begin();
}

// The names in the current directory besides the data files and QAV.CFG.
std::vector<std::string> BulletinsThere() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".DAT") && name != "QAV.CFG") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// `text` is a beginning of `document`, the whole of it included.
::testing::AssertionResult IsBeginningOf(const std::string& text, const std::string& document) {
  if (text.size() <= document.size() && document.compare(0, text.size(), text) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << text.size() << " bytes that do not begin the document";
}

TEST(FaultInjection, EveryFileOperationOfTheBulletinRun) {
  struct Case {
    const char* name;
    std::string mono_path;
    std::string mono_opened;
  };
  const Case kCases[] = {
      {"both bulletins to files", "M.BBS", "CreateReplacing M.BBS"},
      {"black-and-white bulletin to standard output", "", "OpenStandardOutput"},
  };
  const std::string kColor = golden::ColorBulletin(AdCounts(), MessageCounts());
  const std::string kMono = golden::MonoBulletin(AdCounts(), MessageCounts());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> clean;
    {
      ScopedTempDir dir;
      WriteQavDirectory(c.mono_path);
      TestConsole console;
      FaultedRun run =
          test::RunUnderFault(console.console, HostFiles(), 0, kOk, RunBulletinCreator);
      ASSERT_EQ(run.exit_code, 0);
      ASSERT_EQ(ReadFileBytes("C.ANS"), kColor);
      ASSERT_EQ(c.mono_path.empty() ? run.output : ReadFileBytes("M.BBS"), kMono);
      clean = run.trace;
    }
    const std::ptrdiff_t mono_pass = IndexOf(clean, "Open MESSAGES.DAT", 2);
    ASSERT_LT(IndexOf(clean, c.mono_opened, 1), static_cast<std::ptrdiff_t>(clean.size()));
    test::ForEveryOperation(clean, [&](int n, DosError code) {
      ScopedTempDir dir;
      WriteQavDirectory(c.mono_path);
      TestConsole console;
      FaultedRun run =
          test::RunUnderFault(console.console, HostFiles(), n, code, RunBulletinCreator);
      ASSERT_EQ(run.failed, clean[static_cast<std::size_t>(n - 1)]);
      EXPECT_EQ(run.exit_code, code);
      const std::ptrdiff_t failed = n - 1;
      std::string output = run.output;
      const std::size_t message = output.rfind("Runtime error ");
      ASSERT_NE(message, std::string::npos) << output;
      EXPECT_TRUE(test::IsRunTimeErrorMessage(output.substr(message), code));
      output.erase(message);
      // The colour pass ends with its bulletin's close, just before the black-and-white pass
      // opens MESSAGES.DAT; a failure anywhere in the black-and-white pass keeps its old file.
      EXPECT_EQ(ReadFileBytes("C.ANS"), failed < mono_pass ? kOldColor : kColor);
      EXPECT_EQ(ReadFileBytes("M.BBS"), kOldMono);
      EXPECT_EQ(BulletinsThere(), (std::vector<std::string>{"C.ANS", "M.BBS"}));
      if (failed >= mono_pass && c.mono_path.empty()) {
        EXPECT_TRUE(IsBeginningOf(output, kMono));
      } else {
        EXPECT_EQ(output, "");
      }
      // The data files are only read.
      EXPECT_EQ(fs::file_size("FORSALE.DAT"), 3u * 432);
      EXPECT_EQ(fs::file_size("MESSAGES.DAT"), 6u * 768);
    });
  }
}

}  // namespace
}  // namespace qav
