#include "console/cp437.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qav {
namespace {

// Each text sits in a heap block of exactly its size, so a decoder that reads on past a
// sequence cut short at the end is caught by the address sanitizer.
std::string FromExactBlock(std::string_view text) {
  auto block = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), block.get());
  return Utf8ToCp437(std::string_view(block.get(), text.size()));
}

TEST(Cp437, BrokenSequencesBecomeQuestionMarks) {
  struct Case {
    const char* name;
    std::string_view utf8;
    std::string_view cp437;
  };
  const Case kCases[] = {
      {"whole glyphs", "╔═►", "\xC9\xCD\x10"},
      {"two-byte glyph cut short at the end", "A\xC3", "A?"},
      {"three-byte glyph cut short at the end", "\xE2\x95", "?"},
      {"four-byte lead alone at the end", "\xF0", "?"},
      {"lead followed by a glyph, not a continuation", "\xE2═", "?\xCD"},
      {"lead followed by plain text",
       "\xC3"
       "AB",
       "?AB"},
      {"stray continuation bytes",
       "\x80\xBF"
       "A",
       "??A"},
      {"overlong form of a blank", "\xE0\x80\xA0", "?"},
      {"overlong lead", "\xC1\x81", "??"},
      {"surrogate", "\xED\xA0\x80", "?"},
      {"past the end of Unicode",
       "\xF4\x90\x80\x80"
       "A",
       "?A"},
      {"lead beyond any sequence",
       "\xF8"
       "A",
       "?A"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromExactBlock(c.utf8), c.cp437);
  }
}

// Where UTF-8 cannot be shown, each byte stands in as one plain ASCII character, so the columns
// of a screen still line up.
TEST(Cp437, AsciiStandIns) {
  struct Case {
    const char* name;
    std::string_view utf8;
    std::string_view ascii;
  };
  const Case kCases[] = {
      {"a double box", "╔══╗║╚══╝", "+==+|+==+"},
      {"a single box with joints", "┌─┬┐│├┼┤└┴┘", "+-++|++++++"},
      {"mixed joints", "╒╤╕╞╪╡╓╥╖╟╫╢", "++++++++++++"},
      {"shades and blocks, light to dark", "░▒▓█▄▌▐▀■", ".:#######"},
      {"arrows and triangles", "↑↓→←►◄▲▼", "^v><><^v"},
      {"accented letters", "ÇüéâÄÅÉæÆôÖÜñÑÿ", "CueaAAEaAoOUnNy"},
      {"signs", "¢£¥ƒ¿¡«»±≥≤÷≈°²", "cLYf?!<>+></~o2"},
      {"greek", "αßΓπΣσµτΦΘΩδ", "aBGpSsutFOOd"},
      {"plain text as it is", "Ads: 12 (FOR SALE) ~ok~", "Ads: 12 (FOR SALE) ~ok~"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cp437ToAscii(Utf8ToCp437(c.utf8)), c.ascii);
  }
  EXPECT_EQ(Cp437ToAscii(std::string("\x00\x7f\xff", 3)), " ^ ");
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    char stand_in = Cp437AsciiStandIn(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(stand_in >= 0x20 && stand_in < 0x7F) << int{stand_in};
    if (byte >= 0x20 && byte < 0x7F) {
      EXPECT_EQ(stand_in, byte);
    }
  }
}

TEST(Cp437, EveryGlyphReadsBackAsItsByte) {
  // A screen drawn from UTF-8 pieces must come out as the bytes the glyphs stand for; where two
  // bytes share a glyph, the lower byte is the one typed or drawn.
  for (int byte = 1; byte < 255; ++byte) {
    SCOPED_TRACE(byte);
    char32_t code_point =
        DecodeUtf8Character(Cp437Glyph(static_cast<std::uint8_t>(byte))).code_point;
    int first = byte;
    for (int earlier = 1; earlier < byte; ++earlier) {
      if (DecodeUtf8Character(Cp437Glyph(static_cast<std::uint8_t>(earlier))).code_point ==
          code_point) {
        first = earlier;
        break;
      }
    }
    EXPECT_EQ(Cp437FromUnicode(code_point), first);
  }
  EXPECT_EQ(Cp437FromUnicode(0xA0), 255);
  EXPECT_EQ(Cp437FromUnicode(0x7F), -1);  // DEL is no glyph; byte 127 shows as a house
}

}  // namespace
}  // namespace qav
