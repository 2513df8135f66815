#include "console/terminal_sequences.h"

namespace qav {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// The length of the padding `$<..>` at the front of `text` (a delay in milliseconds with at
/// most one decimal, then '*' or '/' or both), or 0 when `text` does not start with one.
std::size_t PaddingLength(std::string_view text) {
  if (!text.starts_with("$<")) return 0;
  std::size_t at = 2;
  std::size_t digits = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) ++digits;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && IsDigit(text[at]); ++at) ++digits;
  }
  while (at < text.size() && (text[at] == '*' || text[at] == '/')) ++at;
  if (digits == 0 || at == text.size() || text[at] != '>') return 0;
  return at + 1;
}

void AppendMove(std::string& out, int column, int row) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

/// One SGR for all of a cell's look; bright foregrounds as the 90s.
std::string AnsiAttribute(int attribute, bool colour) {
  bool blink = (attribute & 0x80) != 0;
  if (!colour) return blink ? "\x1b[0;5m" : "\x1b[0m";
  int foreground = attribute & 0x0F;
  std::string out = "\x1b[0;";
  if (blink) out += "5;";
  out += foreground >= 8 ? '9' : '3';
  out += static_cast<char>('0' + kAnsiColourOfPc[foreground & 7]);
  out += ";4";
  out += static_cast<char>('0' + kAnsiColourOfPc[(attribute >> 4) & 7]);
  out += 'm';
  return out;
}

}  // namespace

std::string WithoutPadding(std::string_view capability) {
  std::string out;
  for (std::size_t at = 0; at < capability.size();) {
    if (std::size_t padding = PaddingLength(capability.substr(at)); padding > 0) {
      at += padding;
    } else {
      out += capability[at++];
    }
  }
  return out;
}

TerminalSequences AnsiSequences(bool colour) {
  TerminalSequences ansi;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      AppendMove(ansi.moves[static_cast<std::size_t>((row - 1) * Screen::kColumns + column - 1)],
                 column, row);
    }
  }
  ansi.home = "\x1b[H";
  ansi.clear = "\x1b[H\x1b[2J";
  ansi.hide_cursor = "\x1b[?25l";
  ansi.show_cursor = "\x1b[?25h";
  ansi.wrap_off = "\x1b[?7l";
  ansi.wrap_on = "\x1b[?7h";
  ansi.reset = "\x1b[0m";
  for (int attribute = 0; attribute < 256; ++attribute) {
    ansi.attributes[static_cast<std::size_t>(attribute)] = AnsiAttribute(attribute, colour);
  }
  return ansi;
}

}  // namespace qav
