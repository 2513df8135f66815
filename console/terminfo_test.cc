#include "console/terminfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace qav {
namespace {

// The entries below come with every Debian system (ncurses-base); each row pins what the
// presenter sends that terminal for a few looks, as its entry spells them.
TEST(LookUpTerminal, SequencesAreTheEntrysOwn) {
  struct Case {
    const char* term;
    bool colour;
    int attribute;
    std::string look;
    std::string hide_cursor;
    std::string wrap_off;
    bool last_cell_scrolls;
  };
  const Case kCases[] = {
      // 256 colours: a bright foreground is a colour of its own, yellow on blue as the PC has it.
      {"xterm-256color", true, 0x8C, "\x1b(B\x1b[0;5m\x1b[91m\x1b[40m", "\x1b[?25l", "\x1b[?7l",
       false},
      {"xterm-256color", true, 0x1E, "\x1b(B\x1b[0m\x1b[93m\x1b[44m", "\x1b[?25l", "\x1b[?7l",
       false},
      // 8 colours: a bright foreground is bold.
      {"xterm", true, 0x1E, "\x1b(B\x1b[0;1m\x1b[33m\x1b[44m", "\x1b[?25l", "\x1b[?7l", false},
      {"linux", true, 0x4F, "\x1b[0;10;1m\x0f\x1b[37m\x1b[41m", "\x1b[?25l\x1b[?1c", "\x1b[?7l",
       false},
      {"xterm-256color", false, 0x9E, "\x1b(B\x1b[0;5m", "\x1b[?25l", "\x1b[?7l", false},
      // No colours, no cursor switch, padding left out.
      {"vt100", true, 0x9E, "\x1b[0;5m\x0f", "", "\x1b[?7l", false},
      // No blinking, no colours, no autowrap switch.
      {"xterm-mono", true, 0x9E, "\x1b[m", "", "", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.term) + " attribute " + std::to_string(c.attribute));
    std::unique_ptr<TerminalSequences> sequences = LookUpTerminal(c.term, STDOUT_FILENO, c.colour);
    ASSERT_NE(sequences, nullptr);
    EXPECT_EQ(sequences->attributes[static_cast<std::size_t>(c.attribute)], c.look);
    EXPECT_EQ(sequences->hide_cursor, c.hide_cursor);
    EXPECT_EQ(sequences->show_cursor.empty(), c.hide_cursor.empty());
    EXPECT_EQ(sequences->wrap_off, c.wrap_off);
    EXPECT_EQ(sequences->wrap_on.empty(), c.wrap_off.empty());
    EXPECT_EQ(sequences->last_cell_scrolls, c.last_cell_scrolls);
    EXPECT_EQ(sequences->Move(1, 1), "\x1b[1;1H");
    EXPECT_EQ(sequences->Move(80, 25), "\x1b[25;80H");
    EXPECT_EQ(sequences->Move(7, 3), "\x1b[3;7H");
  }
}

TEST(LookUpTerminal, ClearAndResetAsTheEntryHasThem) {
  std::unique_ptr<TerminalSequences> vt100 = LookUpTerminal("vt100", STDOUT_FILENO, true);
  ASSERT_NE(vt100, nullptr);
  EXPECT_EQ(vt100->clear, "\x1b[H\x1b[J") << "its padding left out";
  EXPECT_EQ(vt100->reset, "\x1b[0m\x0f");
  EXPECT_EQ(vt100->home, "\x1b[H");
  std::unique_ptr<TerminalSequences> xterm = LookUpTerminal("xterm-256color", STDOUT_FILENO, true);
  ASSERT_NE(xterm, nullptr);
  EXPECT_EQ(xterm->clear, "\x1b[H\x1b[2J");
  EXPECT_EQ(xterm->reset, "\x1b(B\x1b[0m");
  EXPECT_EQ(xterm->wrap_on, "\x1b[?7h");
  EXPECT_EQ(xterm->show_cursor, "\x1b[?12l\x1b[?25h");
}

TEST(LookUpTerminal, NoScreenWithoutAnEntryThatAddressesTheCursor) {
  for (const char* term : {static_cast<const char*>(nullptr), "", "dumb", "xterm-qav-nonesuch"}) {
    SCOPED_TRACE(term == nullptr ? "unset" : term);
    EXPECT_EQ(LookUpTerminal(term, STDOUT_FILENO, true), nullptr);
  }
}

// Only a system without any terminfo database falls back on the names the built-in set is for;
// a database without the entry means a terminal that is not known.
TEST(FallbackSequences, OnlyWithoutADatabase) {
  struct Case {
    const char* term;
    int status;
    bool drawn;
  };
  const Case kCases[] = {
      {"xterm-256color", -1, true},
      {"wyse50", -1, false},
      {"xterm-qav-nonesuch", 0, false},
      {"vt100", 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.term) + " status " + std::to_string(c.status));
    std::unique_ptr<TerminalSequences> sequences = FallbackSequences(c.term, c.status, true);
    ASSERT_EQ(sequences != nullptr, c.drawn);
    if (c.drawn) {
      EXPECT_EQ(sequences->attributes[0x1E], AnsiSequences(true).attributes[0x1E]);
    }
  }
}

TEST(TerminalTypeKnown, CommonTerminalsYesDumbAndUnknownNo) {
  struct Case {
    const char* term;
    bool known;
  };
  const Case kCases[] = {
      {"xterm", true},
      {"xterm-256color", true},
      {"screen.xterm-256color", true},
      {"tmux-256color", true},
      {"linux", true},
      {"vt100", true},
      {"rxvt-unicode", true},
      {"ansi", true},
      {"XTERM", true},
      {nullptr, false},
      {"", false},
      {"dumb", false},
      {"wyse50", false},
      {"xtermish", false},
      {"emacs", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.term == nullptr ? "unset" : c.term);
    EXPECT_EQ(TerminalTypeKnown(c.term), c.known);
  }
}

}  // namespace
}  // namespace qav
