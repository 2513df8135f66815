// The programs on terminals of many types, of many sizes and in several locales: what reaches a
// terminal is what its own terminfo entry has, in the character set the locale has; the
// bulletins, files for the BBS, stay byte for byte the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "data/category.h"
#include "testing/console_fakes.h"
#include "testing/test_support.h"
#include "tests/console_probe.h"
#include "tests/entry_sequences.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

/// The probe's screen as the model holds it.
Screen ProbeModel() {
  TestConsole test;
  DrawProbeScreen(test.console);
  return test.screen();
}

/// The probe run in a pseudo-terminal to its end ('q'). A screen that is not `expected` to be
/// drawn is not waited for: the keys wait in the terminal meanwhile.
struct ProbeRun {
  ProbeRun(const std::string& directory, std::vector<std::string> env, int columns = 80,
           int rows = 25, std::string keys = "q", bool expected = true)
      : probe(BinPath("console_probe"), directory, std::move(env), columns, rows) {
    if (expected) drawn = probe.WaitForText("READY", 10000);
    probe.Send(keys);
    exit_code = probe.WaitForExit();
    drawn = drawn || probe.Output().find('\x1b') != std::string::npos;
  }
  PtyProgram probe;
  bool drawn = false;
  int exit_code = -1;
};

/// True when `output` writes a character into column 80 of row 25: after each move into row 25
/// (as an ANSI terminal's cursor addressing spells it), the characters up to the next control.
bool WritesBottomRightCell(const std::string& output) {
  static const std::regex kMoveIntoRow25("\x1b\\[25;([0-9]+)H");
  for (auto move = std::sregex_iterator(output.begin(), output.end(), kMoveIntoRow25);
       move != std::sregex_iterator(); ++move) {
    int column = std::stoi((*move)[1]);
    std::size_t at = static_cast<std::size_t>(move->position() + move->length());
    for (; at < output.size() && static_cast<unsigned char>(output[at]) >= 0x20; ++at) {
      if ((output[at] & 0xC0) != 0x80) ++column;  // a character's first byte
    }
    if (column > Screen::kColumns) return true;  // the last written was column 80
  }
  return false;
}

bool AnyByteAbove127(const std::string& bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) > 127; });
}

// The probe on each terminal type: every escape sequence and control byte it sent is one its
// terminal's entry has, so a terminal without colours, a cursor switch or an autowrap switch
// gets none; the screen shows the model's text all the same. No entry, or one that cannot
// address the cursor: the final screen as plain text.
TEST(TerminalTypes, WhatIsSentIsTheEntrysOwn) {
  struct Case {
    const char* term;  // nullptr: TERM unset
    bool drawn;
    int colours = 0;  // 16 and up: bright colours of their own; 8: bright as bold; 0: none
    bool hides_cursor = false;
    bool wraps_for_good = false;  // autowrap cannot be switched off
  };
  const Case kCases[] = {
      {"xterm-256color", true, 256, true},
      {"xterm", true, 8, true},
      {"xterm-16color", true, 16, true},
      {"vt100", true, 0, false},
      {"xterm-mono", true, 0, false, true},
      {"linux", true, 8, true},
      {"screen", true, 8, true, true},
      {"dumb", false},
      {nullptr, false},
      {"xterm-qav-nonesuch", false},  // a family the built-in list knows, without an entry
  };
  const Screen model = ProbeModel();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.term == nullptr ? "TERM unset" : c.term);
    ScopedTempDir dir;
    ProbeRun run(dir.path().string(), {c.term == nullptr ? "TERM" : std::string("TERM=") + c.term},
                 80, 25, "q", c.drawn);
    ASSERT_EQ(run.drawn, c.drawn) << run.probe.Output();
    ASSERT_EQ(run.exit_code, 0);
    const std::string& output = run.probe.Output();
    EXPECT_EQ(output.find(kProbeKeysWithoutScreen) != std::string::npos, !c.drawn)
        << "keys typed at a terminal the screen is not drawn on";
    if (!c.drawn) {
      EXPECT_EQ(output.find('\x1b'), std::string::npos);
      EXPECT_NE(output.find("READY"), std::string::npos) << output;
      continue;
    }
    EntrySequences entry(c.term);
    ASSERT_TRUE(entry.found());
    EXPECT_EQ(entry.FirstForeign(output), "") << "a sequence the entry does not have";
    EXPECT_EQ(output.find("$<"), std::string::npos) << "padding sent as text";
    EXPECT_EQ(output.find("\x1b[?25l") != std::string::npos, c.hides_cursor);
    EXPECT_EQ(WritesBottomRightCell(output), !c.wraps_for_good) << "the cell that would scroll";
    for (int row = 1; row <= 18; ++row) {  // written over by nothing, the autowrap never scrolled
      EXPECT_EQ(run.probe.RowText(row), model.Text(1, row, Screen::kColumns)) << "row " << row;
    }
    // Attribute 0x1C: bright red on blue.
    const Emulator& terminal = run.probe.emulator();
    EXPECT_EQ(terminal.Background(25, 2), c.colours > 0 ? 1 : 0);
    EXPECT_EQ(terminal.Foreground(25, 2), c.colours >= 16 ? 12 : c.colours > 0 ? 4 : 7);
    EXPECT_EQ(terminal.Bold(25, 2), c.colours == 8);
  }
}

/// Row `row` of the model as UTF-8 or as the ASCII stand-ins.
std::string ModelRow(const Screen& model, int row, bool utf8) {
  return utf8 ? model.Text(1, row, Screen::kColumns) : Cp437ToAscii(model.RowBytes(row));
}

// UTF-8 where the locale's character set is UTF-8, plain ASCII where it is not, in the terminal
// and headless alike. LC_ALL comes before LC_CTYPE, which comes before LANG.
TEST(TerminalTypes, TheLocaleDecidesTheCharacterSet) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool utf8;
  };
  const Case kCases[] = {
      {"LANG=C", {"LC_ALL", "LC_CTYPE", "LANG=C"}, false},
      {"no locale at all", {"LC_ALL", "LC_CTYPE", "LANG"}, false},
      {"LC_ALL=C.UTF-8", {"LC_ALL=C.UTF-8", "LC_CTYPE=C", "LANG=C"}, true},
      {"LANG=C.UTF-8", {"LC_ALL", "LC_CTYPE", "LANG=C.UTF-8"}, true},
      {"LC_CTYPE=C before LANG=C.UTF-8", {"LC_ALL", "LC_CTYPE=C", "LANG=C.UTF-8"}, false},
      {"a locale not installed", {"LC_ALL", "LC_CTYPE", "LANG=xx_QAV.UTF-8"}, false},
  };
  const Screen model = ProbeModel();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ProbeRun run(dir.path().string(), c.env);
    ASSERT_TRUE(run.drawn) << run.probe.Output();
    EXPECT_EQ(AnyByteAbove127(run.probe.Output()), c.utf8);
    for (int row = 1; row <= 18; ++row) {
      EXPECT_EQ(run.probe.RowText(row), ModelRow(model, row, c.utf8)) << "row " << row;
    }
    // Headless, as under cron: the glyphs of bytes 0xB0 to 0xBF, every second column.
    PipeRun headless = RunWithPipes(BinPath("console_probe"), dir.path().string(), "q", c.env);
    EXPECT_EQ(headless.exit_code, 0);
    EXPECT_EQ(AnyByteAbove127(headless.output), c.utf8);
    std::string glyphs = ModelRow(model, 12, c.utf8);
    glyphs = glyphs.substr(0, glyphs.find_last_not_of(' ') + 1);
    EXPECT_NE(headless.output.find(glyphs), std::string::npos) << headless.output;
  }
}

/// A locale of the tests' own, `name` in `directory` (for LOCPATH), built by localedef from
/// Debian's locale sources (the locales package) in the character set `charmap`.
bool BuildLocale(const std::filesystem::path& directory, const std::string& charmap,
                 const std::string& name) {
  const std::string command = "localedef -c -i en_US -f " + charmap + " '" +
                              (directory / name).string() + "' > /dev/null 2>&1";
  return std::system(command.c_str()) >= 0 && std::filesystem::is_directory(directory / name);
}

// Installed locales, not only C and C.UTF-8: the character set is the locale's own codeset, so a
// Latin-1 locale gets the ASCII stand-ins and a UTF-8 one the UTF-8 characters.
TEST(TerminalTypes, ALocaleOfItsOwnCodeset) {
  ScopedTempDir locales;
  if (!BuildLocale(locales.path(), "ISO-8859-1", "en_US.ISO-8859-1") ||
      !BuildLocale(locales.path(), "UTF-8", "en_US.UTF-8")) {
    GTEST_SKIP() << "localedef cannot build en_US here (apt-get install locales)";
  }
  struct Case {
    const char* locale;
    bool utf8;
  };
  const Case kCases[] = {{"en_US.ISO-8859-1", false}, {"en_US.UTF-8", true}};
  const Screen model = ProbeModel();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.locale);
    ScopedTempDir dir;
    // The C library's newlocale keeps the LOCPATH it read for good: a sanitizer build's leak
    // check at the end would take that for the program's.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string no_leak_check = std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                                      (sanitizer && *sanitizer ? ":" : "") + "detect_leaks=0";
    const std::vector<std::string> env = {"LOCPATH=" + locales.path().string(),
                                          std::string("LC_ALL=") + c.locale, "LC_CTYPE", "LANG",
                                          no_leak_check};
    ProbeRun run(dir.path().string(), env);
    ASSERT_TRUE(run.drawn) << run.probe.Output();
    EXPECT_EQ(AnyByteAbove127(run.probe.Output()), c.utf8);
    EXPECT_EQ(run.probe.RowText(12), ModelRow(model, 12, c.utf8));
    PipeRun headless = RunWithPipes(BinPath("console_probe"), dir.path().string(), "q", env);
    EXPECT_EQ(AnyByteAbove127(headless.output), c.utf8);
  }
}

/// Everything on the emulator's screen, row after row: a line wrapped at the right edge reads
/// on unbroken.
std::string ScreenText(const PtyProgram& program) {
  std::string text;
  for (int row = 1; row <= program.emulator().rows(); ++row) text += program.RowText(row);
  return text;
}

// A terminal smaller than the screen is told on standard error at the end, once the terminal is
// handed back; below a run-time error's own line, which it does not cover.
TEST(TerminalTypes, ASmallTerminalIsToldAtTheEnd) {
  struct Case {
    int columns;
    int rows;
    const char* keys;
    bool told;
  };
  const Case kCases[] = {
      {60, 20, "q", true},  {100, 20, "q", true},  {70, 40, "e", true},
      {80, 25, "q", false}, {100, 30, "e", false},
  };
  for (const Case& c : kCases) {
    std::string size = std::to_string(c.columns) + " x " + std::to_string(c.rows);
    SCOPED_TRACE(size + " then " + c.keys);
    ScopedTempDir dir;
    ProbeRun run(dir.path().string(), {}, c.columns, c.rows, c.keys);
    ASSERT_TRUE(run.drawn) << run.probe.Output();
    EXPECT_EQ(run.exit_code, c.keys[0] == 'e' ? 2 : 0);
    const std::string& output = run.probe.Output();
    std::string note = "console_probe: the terminal was " + size +
                       ", smaller than the screens' 80 x 25: part of them was not shown";
    std::size_t told_at = output.find(note);
    ASSERT_EQ(told_at != std::string::npos, c.told) << output;
    if (!c.told) {
      EXPECT_EQ(output.find("the terminal was"), std::string::npos);
      continue;
    }
    EXPECT_GT(told_at, output.rfind("\x1b[?7h")) << "told before the terminal was handed back";
    std::string shown = ScreenText(run.probe);
    EXPECT_NE(shown.find(note), std::string::npos) << shown;
    if (c.keys[0] == 'e') {
      EXPECT_NE(shown.find("console_probe: a file was not found (DOS error 2)"), std::string::npos)
          << shown;
    }
  }
}

class BulletinsInAnyLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Category& category : kCategoryTable) {
      WriteFileBytes(std::string(category.AdFileName), std::string(432 * 2, 'a'));
    }
    WriteFileBytes("MESSAGES.DAT", "");
  }
  /// The bulletins qavbull writes under `env`: the colour one to standard output, the
  /// black-and-white one to MONO.BBS, then both to files from a terminal.
  std::vector<std::string> Bulletins(const std::vector<std::string>& env) {
    WriteFileBytes("QAV.CFG", "PCB\r\nC:\\\r\nBBS\r\nSYSOP\r\n0\r\n\r\nMONO.BBS\r\n");
    PipeRun cron = RunWithPipes(BinPath("qavbull"), dir_.path().string(), "", env);
    EXPECT_EQ(cron.exit_code, 0) << cron.error;
    std::vector<std::string> bulletins = {cron.output, ReadFileBytes("MONO.BBS")};
    WriteFileBytes("QAV.CFG", "PCB\r\nC:\\\r\nBBS\r\nSYSOP\r\n0\r\nCOLOR.ANS\r\nMONO.BBS\r\n");
    PtyProgram terminal(BinPath("qavbull"), dir_.path().string(), env);
    EXPECT_EQ(terminal.WaitForExit(), 0) << terminal.Output();
    bulletins.push_back(ReadFileBytes("COLOR.ANS"));
    bulletins.push_back(ReadFileBytes("MONO.BBS"));
    return bulletins;
  }

  ScopedTempDir dir_;
};

// The bulletins are the BBS's files in code page 437: a locale without UTF-8 changes no byte.
TEST_F(BulletinsInAnyLocale, TheSameBytesUnderLangC) {
  std::vector<std::string> utf8 = Bulletins({"LC_ALL=C.UTF-8"});
  std::vector<std::string> plain = Bulletins({"LC_ALL", "LC_CTYPE", "LANG=C"});
  ASSERT_EQ(utf8.size(), plain.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    SCOPED_TRACE("bulletin " + std::to_string(i));
    EXPECT_NE(utf8[i].find("\x1b[40m\x1b[2J\x1b[1C"), std::string::npos);
    EXPECT_NE(utf8[i].find('\xC9'), std::string::npos) << "the box in code page 437";
    EXPECT_EQ(plain[i], utf8[i]);
  }
}

}  // namespace
}  // namespace qav::test
