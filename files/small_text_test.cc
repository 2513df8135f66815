/*
 * Checks the two splitters against tables of texts with the pieces expected of each, and the
 * reader against a file of known bytes, a missing name and a live /proc entry.
 */
#include "files/small_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"

namespace qav {
namespace {

// Vectors of views and of strings have no common ==, so the views are copied before they are
// compared.
std::vector<std::string> Strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

TEST(SmallText, SplitsWordsAtEveryBlankTheKernelWrites) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> words;
  };
  const Case kCases[] = {
      {"status line with tabs",
       "Uid:\t1000\t1001\t1001\t1001",
       {"Uid:", "1000", "1001", "1001", "1001"}},
      {"lock line with runs of spaces",
       "1: FLOCK  ADVISORY  WRITE 42 08:01:7 0 EOF",
       {"1:", "FLOCK", "ADVISORY", "WRITE", "42", "08:01:7", "0", "EOF"}},
      {"blanks at both ends", " \r\v\fa b\n", {"a", "b"}},
      {"one word, nothing around it", "flags:", {"flags:"}},
      {"only blanks", " \t\n", {}},
      {"nothing", "", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The views point into `c.text`, which the table keeps alive through the comparison.
    EXPECT_EQ(Strings(SplitWords(c.text)), c.words);
  }
}

TEST(SmallText, SplitsLinesAtLineFeedsOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  // A lone line feed gives one empty line, while an empty text gives no line at all.
  const Case kCases[] = {
      {"each line ended", "a\nb c\n", {"a", "b c"}},
      {"last line unended", "a\nb", {"a", "b"}},
      {"empty lines kept between", "a\n\n\nb\n", {"a", "", "", "b"}},
      {"a carriage return stays in its line", "a\r\nb", {"a\r", "b"}},
      {"one line end", "\n", {""}},
      {"nothing", "", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Strings(SplitLines(c.text)), c.lines);
  }
}

TEST(SmallText, ReadsAFileWholePastOneBufferAndNothingWhenMissing) {
  ScopedTempDir dir;
  std::string bytes;
  // A line feed follows 0, 7, 14 and so on, a space the other numbers. Past 10000 bytes the text
  // needs at least three reads of 4096, and since the numbers climb, a chunk lost or repeated
  // would show.
  for (int i = 0; bytes.size() < 10000; ++i) bytes += std::to_string(i) + (i % 7 ? " " : "\n");
  WriteFileBytes(dir.path() / "big", bytes);
  EXPECT_EQ(ReadSmallText((dir.path() / "big").string()), bytes);
  EXPECT_EQ(ReadSmallText((dir.path() / "absent").string()), "");
  // A kernel file says it has no size; it must still be read to its end.
  EXPECT_TRUE(ReadSmallText("/proc/self/status").starts_with("Name:"));
  // Found after a line feed, so the read went beyond the first line.
  EXPECT_NE(ReadSmallText("/proc/self/status").find("\nUid:"), std::string::npos);
}

}  // namespace
}  // namespace qav
