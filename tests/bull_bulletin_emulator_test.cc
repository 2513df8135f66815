// The two bulletins as a BBS caller's ANSI terminal shows them: each one fed to a terminal
// emulator at 80 columns, its pieces read back in their columns and colours.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "bull/bulletin_document.h"
#include "console/cp437.h"
#include "data/category.h"
#include "data/records.h"
#include "testing/test_support.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

// Entry p - 1 belongs to category p. The 40000 makes a five-digit count, which shifts the message
// count beside it; the zeros check that an empty category still prints 0.
const std::uint64_t kAds[16] = {7, 12, 0, 40000, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99};
// Same indexing as kAds. Category 4 pairs 1 message with 40000 ads, and category 5 has ads but no
// messages, so swapped columns would show.
const std::uint64_t kMessages[16] = {3, 5, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 70};

// Both bulletins as qavbull writes them for a QAV directory holding the counts above.
class Bulletins {
 public:
  // dir_ is built before this body runs and makes itself the current directory, so the bare file
  // names below land in it.
  Bulletins() {
    std::string messages;
    for (int p = 1; p <= 16; ++p) {
      std::string ad_file(CategoryAt(p).AdFileName);
      // truncate needs a file that exists, so an empty one is made first, also for a category with
      // no ads.
      WriteFileBytes(ad_file, "");
      // Sparse: only the size counts.
      EXPECT_EQ(truncate(ad_file.c_str(), static_cast<off_t>(kAds[p - 1] * 432)), 0);
      // One record with nothing set but its category key is repeated for each message; the counts
      // add up to 79 records, grouped by category.
      MessageRecord message;
      message.SetCategoryKey(CategoryAt(p).MessageKey);
      for (std::uint64_t i = 0; i < kMessages[p - 1]; ++i) {
        messages.append(message.bytes.begin(), message.bytes.end());
      }
    }
    WriteFileBytes("MESSAGES.DAT", messages);
    // The last two lines name the bulletins that Of reads back; the names must agree.
    WriteFileBytes("QAV.CFG", "PCB\r\nC:\\\r\nBBS\r\nSYSOP\r\n0\r\nCOLOR.ANS\r\nMONO.BBS\r\n");
    PipeRun run = RunWithPipes(BinPath("qavbull"), dir_.path().string(), "");
    EXPECT_EQ(run.exit_code, 0) << run.output;
  }
  // The names are relative, so this works while dir_ is the current directory. A bulletin that was
  // not written reads as an empty string.
  std::string Of(BulletinStyle style) const {
    return ReadFileBytes(style == BulletinStyle::kColor ? "COLOR.ANS" : "MONO.BBS");
  }

 private:
  ScopedTempDir dir_;
};

// What a caller's terminal receives: the code page 437 characters as Unicode, the control bytes
// of the escape sequences and line ends as they are.
std::string AsTerminalText(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    auto byte = static_cast<unsigned char>(c);
    // The cast above matters: where char is signed, the corner 0xC9 would be -55, pass as a
    // control byte and stay unconverted.
    if (byte < 32) {
      out += c;
    } else {
      out += Cp437ToUtf8(std::string(1, c));
    }
  }
  return out;
}

// The DOS colour of a cell's foreground, bold counted as bright.
int Foreground(const Emulator& terminal, int column, int row) {
  int colour = terminal.Foreground(column, row);
  // Colour 6 in bold becomes 14. Values outside 0 to 7 are left alone, so an already bright colour
  // is not raised twice.
  if (colour >= 0 && colour < 8 && terminal.Bold(column, row)) colour += 8;
  return colour;
}

// Counts glyphs, not bytes: 75 of "═" fill 75 columns but take 225 bytes in UTF-8.
std::string Times(std::string_view glyph, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += glyph;
  return out;
}

struct Colours {
  int box, heads, label, ads, messages, caption_fg, caption_bg;
};

// The box takes three rows from `top`, with its sides in columns 2 and 78 and 75 columns between
// them.
void ExpectBox(const Emulator& terminal, int top, int box_colour) {
  EXPECT_EQ(terminal.Text(1, top, 2), " ╔");
  EXPECT_EQ(terminal.Text(78, top, 1), "╗");
  EXPECT_EQ(terminal.Text(2, top + 2, 1), "╚");
  EXPECT_EQ(terminal.Text(78, top + 2, 1), "╝");
  EXPECT_EQ(terminal.Text(3, top, 75), Times("═", 75));
  EXPECT_EQ(terminal.Text(3, top + 2, 75), Times("═", 75));
  EXPECT_EQ(terminal.Text(2, top + 1, 1), "║");
  EXPECT_EQ(terminal.Text(78, top + 1, 1), "║");
  EXPECT_EQ(terminal.Text(79, top + 1, 2), "  ");
  EXPECT_EQ(Foreground(terminal, 2, top), box_colour);
  EXPECT_EQ(Foreground(terminal, 78, top + 1), box_colour);
}

TEST(BulletinInATerminal, PiecesStandInTheirColumnsAndColours) {
  struct Case {
    const char* name;
    BulletinStyle style;
    Colours colours;
  };
  // Colours follow the field order of Colours, with foregrounds as Foreground returns them: heads
  // 14 is colour 6 in bold.
  const Case kCases[] = {
      {"colour", BulletinStyle::kColor, {8, 14, 13, 1, 2, 0, 4}},
      {"black and white", BulletinStyle::kMono, {15, 15, 15, 7, 7, 0, 7}},
  };
  // Made once outside the loop, so a single run of qavbull supplies both styles.
  const Bulletins bulletins;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new terminal for each style, so no text or colour left from the first can satisfy the
    // second.
    Emulator terminal(80, 25);
    terminal.Feed(AsTerminalText(bulletins.Of(c.style)));

    ExpectBox(terminal, 1, c.colours.box);
    EXPECT_EQ(terminal.Text(21, 2, 21), "QUILLAMBERVISTOR V1.0");
    EXPECT_EQ(terminal.Text(42, 2, 1), "█");
    EXPECT_EQ(terminal.Text(43, 2, 17), "ACTIVITY BULLETIN");

    EXPECT_EQ(terminal.Text(15, 4, 8), "CATEGORY");
    EXPECT_EQ(terminal.Text(32, 4, 12), "# OF ENTRIES");
    EXPECT_EQ(terminal.Text(52, 4, 13), "# OF MESSAGES");
    EXPECT_EQ(Foreground(terminal, 15, 4), c.colours.heads);
    EXPECT_EQ(terminal.Text(1, 5, 1), " ");
    EXPECT_EQ(terminal.Text(2, 5, 77), Times("─", 77));

    for (int p = 1; p <= 16; ++p) {
      SCOPED_TRACE(p);
      // Category 1 stands on row 6 and category 16 on row 21, right above the lower box.
      int row = 5 + p;
      EXPECT_EQ(terminal.Text(10, row, 19), CategoryAt(p).BulletinLabel);
      EXPECT_EQ(Foreground(terminal, 10, row), c.colours.label);
      std::string ads = std::to_string(kAds[p - 1]);
      std::string messages = std::to_string(kMessages[p - 1]);
      EXPECT_EQ(terminal.Text(37, row, static_cast<int>(ads.size())), ads);
      EXPECT_EQ(Foreground(terminal, 37, row), c.colours.ads);
      EXPECT_EQ(terminal.Background(37, row), 0);
      // The message count stands 20 columns behind the end of the ad count.
      int message_column = 57 + static_cast<int>(ads.size());
      // The extra column must be blank, which proves the number ends there. With 40000 ads the
      // count starts in column 62, with 7 ads in column 58.
      EXPECT_EQ(terminal.Text(message_column, row, static_cast<int>(messages.size()) + 1),
                messages + " ");
      EXPECT_EQ(Foreground(terminal, message_column, row), c.colours.messages);
    }

    ExpectBox(terminal, 22, c.colours.box);
    EXPECT_EQ(terminal.Text(24, 23, 33), kBulletinCaption);
    EXPECT_EQ(terminal.Text(57, 23, 4), "    ");
    // The caption fills columns 24 to 56 and blanks run to 60; checking both ends and the last
    // blank shows the padding carries the caption's colours too.
    for (int column : {24, 56, 60}) {
      EXPECT_EQ(Foreground(terminal, column, 23), c.colours.caption_fg) << column;
      EXPECT_EQ(terminal.Background(column, 23), c.colours.caption_bg) << column;
    }
    EXPECT_EQ(terminal.Text(23, 23, 1), "█");
    EXPECT_EQ(terminal.Text(61, 23, 1), "█");
  }
}

}  // namespace
}  // namespace qav::test
