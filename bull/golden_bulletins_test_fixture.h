/*
 * Builds the complete bytes of each bulletin from sixteen ad counts and sixteen message counts, so
 * that a test can compare a written file with one equality check. Both builders join a title box,
 * the column headings, the table from Rows and a closing box; they differ in their colour
 * sequences and in some filler of the title line. Index i stands for the same category in both
 * count arrays and in kLabels.
 */
#ifndef QAV_BULL_GOLDEN_BULLETINS_TEST_FIXTURE_H_
#define QAV_BULL_GOLDEN_BULLETINS_TEST_FIXTURE_H_

// The two bulletins as the BBSes expect them, written out line by line for the tests: every
// escape sequence and code page 437 byte by hand, nothing taken from the code that writes them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qav::golden {

using Counts = std::array<std::uint64_t, 16>;

// The count is of pieces, not bytes: a piece may be a multi-byte UTF-8 glyph or an escape sequence
// with its blank. A count of 0 gives an empty string.
inline std::string Times(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// Each label is padded to 19 characters, so the cursor move after it in Rows ends in the same
// column on all sixteen rows.
inline constexpr std::array<std::string_view, 16> kLabels = {
    "COMMERCIAL LISTINGS", "ANNOUNCEMENTS      ", "FREE ITEMS         ", "FOR SALE           ",
    "PERSONAL           ", "HELP WANTED        ", "MISCELLANEOUS      ", "COMPUTERS & STUFF  ",
    "SERVICES OFFERED   ", "LOST & FOUND       ", "GARAGE SALES       ", "FOR RENT           ",
    "WANTED             ", "AUTOMOTIVE         ", "FLEA MARKETS       ", "PETS & ANIMALS     ",
};

// 33 characters. With four more blanks after it, the inside of the closing line is 3 + 5 + 13 + 33
// + 4 + 9 + 5 + 3 = 75 columns, as wide as double_line.
inline constexpr std::string_view kCaption = " QUILLAMBERVISTOR CLASSIFIED ADS ";

inline std::string Rows(std::string_view label_sgr, std::string_view ads_sgr,
                        std::string_view messages_sgr, const Counts& ads, const Counts& messages) {
  std::string rows;
  for (std::size_t i = 0; i < 16; ++i) {
    // The moves are relative. The label fills columns 10 to 28 and the ads figure starts in column
    // 37; with 3 ads the messages figure starts in column 58, with 12 ads in column 59.
    rows += "\x1b[9C" + std::string(label_sgr) + std::string(kLabels[i]) + "\x1b[8C" +
            std::string(ads_sgr) + std::to_string(ads[i]) + "\x1b[20C" + std::string(messages_sgr) +
            std::to_string(messages[i]) + "\r\n";
  }
  return rows;
}

inline std::string ColorBulletin(const Counts& ads, const Counts& messages) {
  const std::string double_line = Times("\xCD", 75);
  // Each colour sequence after the first begins with 0, which ends the bold of the one before.
  return "\x1b[40m\x1b[2J\x1b[1C\x1b[0;1;30m\xC9" + double_line + "\xBB\r\n" +
         " \xBA\xB0\xB1\xB2\x1b[0;1;30;41m\xDB\xB2\xB2\xB1\xB0\x1b[0;31m" + Times("\xDB", 5) +
         "\x1b[0;30;41m" + Times("\x1b[0;30;41m ", 5) +
         "\x1b[0;30;41mQUILLAMBERVISTOR V1.0\x1b[0;31m\xDB\x1b[0;30;41m"
         "ACTIVITY BULLETIN\x1b[0;31m" +
         Times("\xDB", 10) + "\x1b[0;1;30;41m\xB0\xB1\xB2\xB2\xDB\x1b[0;1;30m\xB2\xB1\xB0\xBA\r\n" +
         " \xC8" + double_line + "\xBC\r\n" +
         "\x1b[14C\x1b[0;1;33mCATEGORY\x1b[9C# OF ENTRIES\x1b[8C# OF MESSAGES\r\n" +
         "\x1b[1C\x1b[0;1;32m" + Times("\xC4", 77) + "\r\n" +
         Rows("\x1b[0;1;35m", "\x1b[0;34;40m", "\x1b[0;32;40m", ads, messages) +
         "\x1b[255D\x1b[1C\x1b[0;1;30m\xC9" + double_line + "\xBB\r\n" +
         " \xBA\xB0\xB1\xB2\x1b[0;1;30;41m\xDB\xB2\xB2\xB1\xB0\x1b[0;31m" + Times("\xDB", 13) +
         "\x1b[0;30;41m" + std::string(kCaption) + "    \x1b[0;31m" + Times("\xDB", 9) +
         "\x1b[0;1;30;41m\xB0\xB1\xB2\xB2\xDB\x1b[0;1;30m\xB2\xB1\xB0\xBA\r\n" + " \xC8" +
         double_line + "\xBC\x1b[0m";
}

inline std::string MonoBulletin(const Counts& ads, const Counts& messages) {
  const std::string double_line = Times("\xCD", 75);
  // Ten solid blocks precede the title where the colour bulletin has five blocks and five blanks,
  // so the inside is 75 columns here too.
  return "\x1b[40m\x1b[2J\x1b[1C\x1b[0;1;37m\xC9" + double_line + "\xBB\r\n" +
         " \xBA\xB0\xB1\xB2\x1b[0;1;37;40m\xDB\xB2\xB2\xB1\xB0\x1b[0;37;40m" + Times("\xDB", 10) +
         "\x1b[0;30;47mQUILLAMBERVISTOR V1.0\x1b[0;37m\xDB\x1b[0;30;47m"
         "ACTIVITY BULLETIN\x1b[0;37m" +
         Times("\xDB", 10) + "\x1b[0;1;37;40m\xB0\xB1\xB2\xB2\xDB\x1b[0;1;37m\xB2\xB1\xB0\xBA\r\n" +
         " \xC8" + double_line + "\xBC\r\n" +
         "\x1b[14C\x1b[0;1;37mCATEGORY\x1b[9C# OF ENTRIES\x1b[8C# OF MESSAGES\r\n" +
         "\x1b[1C\x1b[0;1;37m" + Times("\xC4", 77) + "\r\n" +
         Rows("\x1b[0;1;37m", "\x1b[0;37;40m", "\x1b[0;37;40m", ads, messages) +
         "\x1b[255D\x1b[1C\x1b[0;1;37m\xC9" + double_line + "\xBB\r\n" +
         " \xBA\xB0\xB1\xB2\x1b[0;1;37;40m\xDB\xB2\xB2\xB1\xB0\x1b[0;37m" + Times("\xDB", 13) +
         "\x1b[0;30;47m" + std::string(kCaption) + "    \x1b[0;37;40m" + Times("\xDB", 9) +
         "\x1b[0;1;37;40m\xB0\xB1\xB2\xB2\xDB\x1b[0;1;37m\xB2\xB1\xB0\xBA\r\n" + " \xC8" +
         double_line + "\xBC\x1b[0m";
}

}  // namespace qav::golden

#endif  // QAV_BULL_GOLDEN_BULLETINS_TEST_FIXTURE_H_
