#ifndef QAV_CONSOLE_CP437_H_
#define QAV_CONSOLE_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace qav {

/// The UTF-8 look-alike of a code page 437 byte as a screen shows it: glyphs for 1 to 31 and
/// 127 (16 is ►, 127 is ⌂), a blank for 0 and 255.
std::string_view Cp437Glyph(std::uint8_t byte);

/// The plain ASCII character (32 to 126) that stands in for a code page 437 byte where UTF-8
/// cannot be shown: printable ASCII as it is, a blank for 0 and 255, a look-alike for the rest.
char Cp437AsciiStandIn(std::uint8_t byte);

/// A whole code page 437 text as plain ASCII (each byte by Cp437AsciiStandIn), as long as it.
std::string Cp437ToAscii(std::string_view text);

/// How the screens' code page 437 characters go out: as UTF-8 look-alikes, as plain ASCII
/// stand-ins (a locale that is not UTF-8), or as the raw bytes (a terminal that speaks code page
/// 437 itself).
enum class Charset { kUtf8, kAscii, kCp437 };

/// The code page 437 byte of a Unicode code point, or -1 when there is none. Printable ASCII
/// maps to itself; the glyphs of 1 to 31 map back to their bytes.
int Cp437FromUnicode(char32_t code_point);

/// A whole code page 437 text as UTF-8 (each byte by Cp437Glyph).
std::string Cp437ToUtf8(std::string_view text);

/// The code point of a broken UTF-8 sequence: none.
inline constexpr char32_t kBrokenUtf8 = 0xFFFFFFFF;

/// The character at the front of a UTF-8 text, as DecodeUtf8Character finds it.
struct Utf8Character {
  /// Its code point; kBrokenUtf8 for a stray or missing continuation byte, an overlong form, a
  /// surrogate or a code point past U+10FFFF.
  char32_t code_point;
  /// The bytes it takes: a broken sequence up to the byte that does not continue it, a byte that
  /// cannot lead one alone, an overlong form or a surrogate whole.
  std::size_t length;
  /// The text ended inside a sequence that bytes still to come may complete.
  bool cut_short;
};

/// The first character of `utf8` (not empty), validated: nothing broken gives a code point.
Utf8Character DecodeUtf8Character(std::string_view utf8);

/// A UTF-8 text as code page 437; characters without a byte there become '?', and so does
/// each broken sequence (a stray or missing continuation byte, an overlong form, a surrogate).
std::string Utf8ToCp437(std::string_view text);

}  // namespace qav

#endif  // QAV_CONSOLE_CP437_H_
