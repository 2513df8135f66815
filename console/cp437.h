#ifndef QAV_CONSOLE_CP437_H_
#define QAV_CONSOLE_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace qav {

/// The UTF-8 look-alike of a code page 437 byte as a screen shows it: glyphs for 1 to 31 and
/// 127 (16 is ►, 127 is ⌂), a blank for 0 and 255.
std::string_view Cp437Glyph(std::uint8_t byte);

/// The code page 437 byte of a Unicode code point, or -1 when there is none. Printable ASCII
/// maps to itself; the glyphs of 1 to 31 map back to their bytes.
int Cp437FromUnicode(char32_t code_point);

/// A whole code page 437 text as UTF-8 (each byte by Cp437Glyph).
std::string Cp437ToUtf8(std::string_view text);

/// A UTF-8 text as code page 437; characters without a byte there become '?', and so does
/// each broken sequence (a stray or missing continuation byte, an overlong form, a surrogate).
std::string Utf8ToCp437(std::string_view text);

}  // namespace qav

#endif  // QAV_CONSOLE_CP437_H_
