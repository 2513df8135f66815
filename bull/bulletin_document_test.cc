/*
 * Holds the pieces of the bulletin document to exact bytes. Assemble joins them as a full
 * bulletin, which is compared with golden copies for several sets of counts and then checked for
 * size, line ends and closing bytes. The last test pins single row pieces as literals, so a
 * failure there points at one function.
 */
#include "bull/bulletin_document.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bull/golden_bulletins_test_fixture.h"

namespace qav {
namespace {

// The bulletin in the order the passes write it.
std::string Assemble(BulletinStyle style, const golden::Counts& ads,
                     const golden::Counts& messages) {
  std::string text = TitleLines(style) + HeadLines(style);
  for (int p = 1; p <= 16; ++p) {
    text += LabelPart(style, p);
    // Rows count from 1 but the count arrays from 0, so row 16 takes element 15.
    text += CountPart(style, ads[p - 1], messages[p - 1]);
  }
  return text + FooterLines(style);
}

TEST(BulletinDocument, MatchesTheGoldenBulletins) {
  const golden::Counts kZeros{};
  const golden::Counts kSomeAds = {0, 12, 5, 9, 0, 100, 0, 0, 1, 0, 0, 32767, 0, 0, 7, 3};
  const golden::Counts kSomeMessages = {7, 0, 0, 1, 0, 3, 0, 9999, 0, 0, 0, 0, 3, 0, 0, 2};
  // Past the old 16-bit counters: printed as the true numbers, never wrapped negative.
  const golden::Counts kHuge = {32768, 40000, 65536, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  struct Case {
    const char* name;
    const golden::Counts& ads;
    const golden::Counts& messages;
  };
  // The last case guards the width of the counts: held in signed 16 bits, 32768 would print as
  // -32768 and 65536 as 0.
  const Case kCases[] = {
      {"all counts zero", kZeros, kZeros},
      {"counts of one to five digits", kSomeAds, kSomeMessages},
      {"counts past 32767", kHuge, kHuge},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Assemble(BulletinStyle::kColor, c.ads, c.messages),
              golden::ColorBulletin(c.ads, c.messages));
    EXPECT_EQ(Assemble(BulletinStyle::kMono, c.ads, c.messages),
              golden::MonoBulletin(c.ads, c.messages));
  }
}

TEST(BulletinDocument, SingleDigitSizesAndShape) {
  const golden::Counts kZeros{};
  struct Case {
    BulletinStyle style;
    std::size_t size;
  };
  // The sizes hold for one-digit counts; each further digit adds a byte. Colour is 54 bytes
  // longer: its title fill takes 70 bytes against 10, while two of the black-and-white bar
  // sequences are 3 bytes longer each.
  for (const Case& c : {Case{BulletinStyle::kColor, 1901}, Case{BulletinStyle::kMono, 1847}}) {
    SCOPED_TRACE(c.size);
    std::string text = Assemble(c.style, kZeros, kZeros);
    EXPECT_EQ(text.size(), c.size);
    std::size_t line_ends = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
      ++line_ends;
    }
    // 3 title lines, 2 head lines, 16 rows and 2 of the 3 footer lines end in CR LF.
    EXPECT_EQ(line_ends, 23u);
    EXPECT_TRUE(text.ends_with("\xBC\x1b[0m"));
    // No DOS end-of-file byte may be in the text.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\x1a'), 0);
    // 4 bytes of cursor move, 9 of rendition and 19 of label.
    for (int p = 1; p <= 16; ++p) EXPECT_EQ(LabelPart(c.style, p).size(), 32u);
  }
}

TEST(BulletinDocument, CountPartOfTwelveAdsAndSevenMessages) {
  EXPECT_EQ(CountPart(BulletinStyle::kColor, 12, 7),
            "\x1b[8C\x1b[0;34;40m12\x1b[20C\x1b[0;32;40m7\r\n");
  EXPECT_EQ(CountPart(BulletinStyle::kMono, 12, 7),
            "\x1b[8C\x1b[0;37;40m12\x1b[20C\x1b[0;37;40m7\r\n");
  EXPECT_EQ(LabelPart(BulletinStyle::kColor, 1), "\x1b[9C\x1b[0;1;35mCOMMERCIAL LISTINGS");
}

}  // namespace
}  // namespace qav
