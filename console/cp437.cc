#include "console/cp437.h"

#include <algorithm>
#include <array>

namespace qav {

namespace {

// Byte n of code page 437 as UTF-8. 0 and 255 show as blanks, as on the PC screen.
// clang-format off
constexpr std::array<const char*, 256> kGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 0x00
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 0x10
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",  // 0x20
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",  // 0x30
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",  // 0x40
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 0x50
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",  // 0x60
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",  // 0x70
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 0x80
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 0x90
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // 0xa0
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // 0xb0
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // 0xc0
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // 0xd0
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // 0xe0
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",  // 0xf0
};
// clang-format on

// Byte n of code page 437 as one plain ASCII character, for a locale that is not UTF-8: letters
// without their accents, the lines of a box as '|', '-' or '=' with '+' at its corners and
// joints, shades and blocks by how dark they are, arrows as '<', '>', '^' and 'v'.
constexpr std::string_view kAsciiStandIns =
    " oo****oooo*****"   // 0x00
    "><|!PS-|^v><+-^v"   // 0x10
    " !\"#$%&'()*+,-./"  // 0x20
    "0123456789:;<=>?"   // 0x30
    "@ABCDEFGHIJKLMNO"   // 0x40
    "PQRSTUVWXYZ[\\]^_"  // 0x50
    "`abcdefghijklmno"   // 0x60
    "pqrstuvwxyz{|}~^"   // 0x70
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLYPf"   // 0x90
    "aiounNao?--%%!<>"   // 0xa0
    ".:#|++++++|+++++"   // 0xb0
    "++++-++++++++=++"   // 0xc0
    "+++++++++++#####"   // 0xd0
    "aBGpSsutFOOd8fen"   // 0xe0
    "=+><||/~o..vn2# ";  // 0xf0
static_assert(kAsciiStandIns.size() == 256);

}  // namespace

std::string_view Cp437Glyph(std::uint8_t byte) { return kGlyphs[byte]; }

char Cp437AsciiStandIn(std::uint8_t byte) { return kAsciiStandIns[byte]; }

std::string Cp437ToAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Cp437AsciiStandIn(static_cast<std::uint8_t>(c));
  return out;
}

namespace {

// How many bytes a sequence led by `lead` takes, or 0 for a byte that cannot lead one: a
// continuation byte, the overlong leads C0 and C1, and F5 to FF, past the end of Unicode.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

Utf8Character DecodeUtf8Character(std::string_view utf8) {
  auto lead = static_cast<unsigned char>(utf8[0]);
  std::size_t length = SequenceLength(lead);
  if (length == 0) return {kBrokenUtf8, 1, false};
  if (length == 1) return {lead, 1, false};
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= utf8.size()) return {kBrokenUtf8, i, true};
    auto next = static_cast<unsigned char>(utf8[i]);
    if ((next & 0xC0) != 0x80) return {kBrokenUtf8, i, false};
    code_point = code_point << 6 | (next & 0x3F);
  }
  constexpr char32_t kShortestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  bool overlong = code_point < kShortestOfLength[length];
  bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (overlong || surrogate || code_point > 0x10FFFF) return {kBrokenUtf8, length, false};
  return {code_point, length, false};
}

namespace {

// The code point of a glyph of the table: valid UTF-8 of one to three bytes, every one of them.
constexpr char32_t GlyphCodePoint(const char* glyph) {
  const auto lead = static_cast<unsigned char>(glyph[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
  char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    code_point = code_point << 6 | (static_cast<unsigned char>(glyph[i]) & 0x3F);
  return code_point;
}

// The glyph table read backwards, sorted by code point, made by the compiler: every screen drawn
// from UTF-8 pieces looks its characters up here, so each costs a binary search, not a pass
// over 254 glyphs.
struct GlyphByte {
  char32_t code_point;
  std::uint8_t byte;
  // By byte within a code point, so the first byte of a glyph shown twice is found first.
  constexpr bool operator<(const GlyphByte& other) const {
    return code_point != other.code_point ? code_point < other.code_point : byte < other.byte;
  }
};

constexpr std::array<GlyphByte, 254> kBytesByGlyph = [] {
  std::array<GlyphByte, 254> bytes{};
  for (std::size_t byte = 1; byte < 255; ++byte)
    bytes[byte - 1] = {GlyphCodePoint(kGlyphs[byte]), static_cast<std::uint8_t>(byte)};
  std::sort(bytes.begin(), bytes.end());
  return bytes;
}();

}  // namespace

int Cp437FromUnicode(char32_t code_point) {
  if (code_point < 0x7F) return static_cast<int>(code_point);
  const auto found =
      std::lower_bound(kBytesByGlyph.begin(), kBytesByGlyph.end(), GlyphByte{code_point, 0});
  if (found != kBytesByGlyph.end() && found->code_point == code_point) return found->byte;
  if (code_point == 0xA0) return 255;
  return -1;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) out += Cp437Glyph(static_cast<std::uint8_t>(c));
  return out;
}

std::string Utf8ToCp437(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    Utf8Character character = DecodeUtf8Character(text.substr(i));
    int byte = Cp437FromUnicode(character.code_point);
    out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    i += character.length;
  }
  return out;
}

}  // namespace qav
