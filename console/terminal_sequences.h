#ifndef QAV_CONSOLE_TERMINAL_SEQUENCES_H_
#define QAV_CONSOLE_TERMINAL_SEQUENCES_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace qav {

/// Every sequence the terminal presenter sends to one terminal, made once per run from the
/// terminal's terminfo entry (terminfo.h) or the built-in ANSI set. An empty sequence is one the
/// terminal does not have: the presenter does without it.
struct TerminalSequences {
  /// To each cell of the screen, in rows of Screen::kColumns (see Move).
  std::array<std::string, Screen::kColumns * Screen::kRows> moves;
  /// To column 1, row 1.
  std::string home;
  /// Clears the whole terminal.
  std::string clear;
  /// Hide and show the cursor: both or neither.
  std::string hide_cursor;
  std::string show_cursor;
  /// Autowrap off and on: both or neither.
  std::string wrap_off;
  std::string wrap_on;
  /// Every attribute off, colours back to the terminal's own.
  std::string reset;
  /// How a cell of each PC attribute is drawn: everything off, then blinking and the colours as
  /// far as the terminal has them. All empty when the terminal has no reset.
  std::array<std::string, 256> attributes;
  /// True when writing the terminal's bottom-right cell would scroll it: autowrap is on and
  /// cannot be switched off.
  bool last_cell_scrolls = false;

  /// To column `column`, row `row` of the screen (1-based).
  const std::string& Move(int column, int row) const {
    return moves[static_cast<std::size_t>((row - 1) * Screen::kColumns + (column - 1))];
  }
};

/// The sequences of the common ANSI terminals: cursor addressing, colours (none but blinking
/// without `colour`), autowrap and the cursor switched. For where no terminfo database is
/// installed.
TerminalSequences AnsiSequences(bool colour);

/// Where PC colour n (blue before red) is in the ANSI order (red before blue): the same swap
/// both ways.
inline constexpr int kAnsiColourOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

/// A terminfo string as it is sent: without its `$<..>` padding, a delay these terminals need
/// not wait for and that must not reach them as text.
std::string WithoutPadding(std::string_view capability);

}  // namespace qav

#endif  // QAV_CONSOLE_TERMINAL_SEQUENCES_H_
