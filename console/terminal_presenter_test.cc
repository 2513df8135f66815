#include "console/terminal_presenter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal_state.h"
#include "testing/console_fakes.h"

namespace qav {
namespace {

const TerminalSequences& Ansi(bool colour = true) {
  static const TerminalSequences coloured = AnsiSequences(true);
  static const TerminalSequences plain = AnsiSequences(false);
  return colour ? coloured : plain;
}

std::string Render(const Screen& screen, TerminalFrame& shown, int columns = 80, int rows = 25,
                   Charset charset = Charset::kUtf8) {
  std::string out;
  RenderFrame(screen, Ansi(), charset, columns, rows, shown, out);
  return out;
}

/// Every cursor place the bytes move to, as {column, row}.
std::vector<std::pair<int, int>> Moves(const std::string& bytes) {
  std::vector<std::pair<int, int>> out;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    int row = 0;
    int column = 0;
    int used = 0;
    if (std::sscanf(bytes.c_str() + at, "\x1b[%d;%dH%n", &row, &column, &used) == 2 && used > 0) {
      out.emplace_back(column, row);
    }
  }
  return out;
}

TEST(RenderFrame, ColoursAreAlwaysExplicit) {
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
  };
  const Case kCases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x1E, "\x1b[0;93;44m"}, {0x61, "\x1b[0;34;43m"},
      {0x8C, "\x1b[0;5;91;40m"}, {0x70, "\x1b[0;30;47m"}, {0xF9, "\x1b[0;5;94;47m"},
      {0x36, "\x1b[0;33;46m"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(int{c.attribute});
    Screen screen;
    TerminalFrame shown;
    Render(screen, shown);
    screen.SetAttribute(c.attribute);
    screen.MoveCursor(5, 3);
    screen.WriteText("x");
    EXPECT_NE(Render(screen, shown).find(std::string(c.sgr) + "x"), std::string::npos);
  }
}

// NO_COLOR: no colour at all goes to the terminal; blinking, the cursor and the text stay.
TEST(RenderFrame, WithoutColour) {
  Screen screen;
  screen.SetAttribute(0x1E);
  screen.MoveCursor(5, 3);
  screen.WriteText("x");
  screen.SetAttribute(0xCE);
  screen.WriteText("y");
  TerminalFrame shown;
  std::string out;
  RenderFrame(screen, Ansi(false), Charset::kUtf8, 80, 25, shown, out);
  EXPECT_NE(out.find("\x1b[0mx"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0;5my"), std::string::npos);
  for (const char* colour : {"[0;3", "[0;9", ";4", "[0;5;"}) {
    EXPECT_EQ(out.find(colour), std::string::npos) << colour;
  }
  EXPECT_EQ(Moves(out).back(), (std::pair{7, 3}));
}

TEST(RenderFrame, SendsOnlyWhatChanged) {
  Screen screen;
  TerminalFrame shown;
  std::string full = Render(screen, shown);
  EXPECT_EQ(full.rfind("\x1b[?25l\x1b[?7l", 0), 0u) << "autowrap off before the first cell";
  EXPECT_EQ(Moves(full).size(), 26u) << "one move per row, and the cursor";

  screen.MoveCursor(10, 5);
  screen.WriteText("ab");
  screen.MoveCursor(70, 20);
  screen.WriteText("c");
  std::string diff = Render(screen, shown);
  EXPECT_EQ(Moves(diff), (std::vector<std::pair<int, int>>{{10, 5}, {70, 20}, {71, 20}}));
  EXPECT_NE(diff.find("ab"), std::string::npos);
  EXPECT_LT(diff.size(), 60u);

  std::string idle = Render(screen, shown);
  EXPECT_EQ(idle, "\x1b[20;71H") << "nothing changed: the cursor only";

  shown.valid = false;
  EXPECT_NE(Render(screen, shown).find("\x1b[2J"), std::string::npos) << "a full redraw";
}

TEST(RenderFrame, SmallTerminalClipped) {
  Screen screen;
  screen.MoveCursor(60, 22);
  screen.WriteText("far");
  TerminalFrame shown;
  std::string out = Render(screen, shown, 30, 10);
  for (auto [column, row] : Moves(out)) {
    EXPECT_LE(column, 30);
    EXPECT_LE(row, 10);
  }
  EXPECT_EQ(out.find("far"), std::string::npos);
  EXPECT_EQ(Moves(out).back(), (std::pair<int, int>{30, 10})) << "cursor kept inside";
  // A terminal reporting a size of nothing still gets one cell, never a crash.
  TerminalFrame tiny;
  EXPECT_FALSE(Render(screen, tiny, 0, 0).empty());
}

// Where autowrap stays on, the terminal's own bottom-right cell is never written: a character
// there would scroll the whole screen up a row. On a terminal larger than the screen that cell
// is off the screen, and the screen's last cell is written.
TEST(RenderFrame, LastCellLeftAloneWhereItWouldScroll) {
  TerminalSequences wrapping = AnsiSequences(true);
  wrapping.wrap_off.clear();
  wrapping.wrap_on.clear();
  wrapping.last_cell_scrolls = true;
  struct Case {
    int columns;
    int rows;
    bool last_written;
  };
  const Case kCases[] = {
      {80, 25, false}, {60, 20, false}, {100, 30, true}, {80, 30, true}, {100, 25, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    int last_column = std::min(c.columns, Screen::kColumns);
    int last_row = std::min(c.rows, Screen::kRows);
    Screen screen;
    screen.MoveCursor(1, 1);
    TerminalFrame shown;
    std::string out;
    RenderFrame(screen, wrapping, Charset::kUtf8, c.columns, c.rows, shown, out);
    // The last row: its blanks from its first cell on, then the cursor's move home.
    std::string row_start = wrapping.Move(1, last_row);
    std::size_t from = out.rfind(row_start) + row_start.size();
    std::size_t to = out.rfind(wrapping.Move(1, 1));
    ASSERT_LT(from, to) << out;
    EXPECT_EQ(to - from, static_cast<std::size_t>(last_column - (c.last_written ? 0 : 1)));
  }
}

TEST(RenderFrame, CharactersAsUtf8OrRawCodePage437) {
  Screen screen;
  screen.WriteText(std::string("\xdb\x10\x1b\x9b\x00", 5));
  TerminalFrame utf8;
  std::string shown = Render(screen, utf8);
  EXPECT_NE(shown.find("\xe2\x96\x88\xe2\x96\xba\xe2\x86\x90\xc2\xa2 "), std::string::npos);
  TerminalFrame raw;
  std::string bytes = Render(screen, raw, 80, 25, Charset::kCp437);
  // A control byte would act on the terminal: it is drawn as a stand-in.
  EXPECT_NE(bytes.find("\xdb><\x9b "), std::string::npos);
}

/// The presenter's terminal: a pipe read without waiting, or until some text came.
class PipeTerminal {
 public:
  PipeTerminal() { EXPECT_EQ(pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0); }
  ~PipeTerminal() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  /// What came since the last call.
  std::string Take() {
    std::string got;
    char buffer[1 << 16];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  /// What came until `text` was among it; stops after a generous deadline.
  std::string TakeUntil(std::string_view text) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fds_[0], POLLIN, 0};
      poll(&ready, 1, 50);
      got += Take();
    }
    return got;
  }

 private:
  int fds_[2];
};

int FrameCount(const std::string& bytes) {
  int count = 0;
  for (std::size_t at = bytes.find("\x1b[?25l"); at != std::string::npos;
       at = bytes.find("\x1b[?25l", at + 1)) {
    ++count;
  }
  return count;
}

// A console on a terminal presenter, as a program runs it; only the keyboard and clock are fake.
struct TerminalConsole {
  PipeTerminal terminal;
  TerminalPresenter presenter{terminal.fd(), AnsiSequences(true), Charset::kUtf8};
  EventLog log;
  FakeKeyboard keyboard{&log};
  FakeClock clock{&log};
  FakeSpeaker speaker{&log};
  Console console{presenter, keyboard, clock, speaker};
};

TEST(TerminalPresenter, ShowsWhatWasWrittenWithoutWaitingForTheProgram) {
  TerminalConsole test;
  test.console.ClearScreen();
  test.console.MoveCursor(10, 5);
  test.console.WriteText("WRITTEN");
  // The program now blocks (a slow file, say): no Frame comes, the frame thread draws it.
  EXPECT_NE(test.terminal.TakeUntil("WRITTEN").find("WRITTEN"), std::string::npos);

  // Changes made fast for several frame intervals go out as a frame an interval at most, not
  // one frame a change.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200); ++i) {
    test.console.MoveCursor(10, 6);
    test.console.WriteText(std::to_string(i));
  }
  test.console.MoveCursor(10, 7);
  test.console.WriteText("DONE");
  auto took = std::chrono::steady_clock::now() - start;
  std::string burst = test.terminal.TakeUntil("DONE");
  EXPECT_NE(burst.find("DONE"), std::string::npos);
  auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_LE(FrameCount(burst), 2 + took_ms / 25) << took_ms << " ms";
  EXPECT_GE(FrameCount(burst), 2) << "nothing shown while the program wrote";
}

/// The presenter's frames as they were written, each with the thread that wrote it.
struct WatchedFrames {
  std::mutex lock;
  std::vector<std::string> frames;
  std::vector<std::thread::id> writers;

  FrameWriter Writer(int terminal) {
    return [this, terminal](int fd, std::string_view frame) {
      EXPECT_EQ(fd, terminal);
      std::lock_guard hold(lock);
      frames.emplace_back(frame);
      writers.push_back(std::this_thread::get_id());
    };
  }
  std::size_t Count() {
    std::lock_guard hold(lock);
    return frames.size();
  }
  /// The first frame from `from` on that holds `text`; -1 when none does.
  int Holding(std::string_view text, std::size_t from = 0) {
    std::lock_guard hold(lock);
    for (std::size_t i = from; i < frames.size(); ++i) {
      if (frames[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
};

/// A key wait and a pause that check, as they begin, that a frame showed what was written last.
struct CheckingKeyboard final : public Keyboard {
  WatchedFrames* watched;
  std::string expected;
  int NextKey() override {
    EXPECT_GE(watched->Holding(expected), 0) << expected << " not on the terminal at the key wait";
    return 'k';
  }
};
struct CheckingClock final : public Clock {
  WatchedFrames* watched;
  std::string expected;
  void Sleep(int) override {
    EXPECT_GE(watched->Holding(expected), 0) << expected << " not on the terminal at the pause";
  }
  std::uint64_t NowMilliseconds() override { return 0; }
};

// The program's thread changes the model and asks; every frame, the ones it waits for before a
// key or a pause and at the end included, is written by the presenter's own thread.
TEST(TerminalPresenter, OnlyTheFrameThreadWritesFrames) {
  PipeTerminal terminal;
  WatchedFrames watched;
  TerminalPresenter presenter(terminal.fd(), AnsiSequences(true), Charset::kUtf8,
                              watched.Writer(terminal.fd()));
  CheckingKeyboard keyboard;
  CheckingClock clock;
  keyboard.watched = clock.watched = &watched;
  EventLog log;
  FakeSpeaker speaker{&log};
  std::size_t after_redraw = 0;
  {
    Console console(presenter, keyboard, clock, speaker);
    console.ClearScreen();
    console.WriteText(keyboard.expected = "before the key");
    EXPECT_EQ(console.ReadKey(), 'k');
    for (int i = 0; i < 300; ++i) console.WriteText(std::to_string(i));  // frames by themselves
    after_redraw = watched.Count();
    RequestRedraw();
    console.WriteText(clock.expected = "before the pause");
    console.Pause(10);
    presenter.Invalidate();
    console.WriteText("at the end");
    presenter.Finish(console.screen());
  }
  EXPECT_GE(watched.Holding("\x1b[2J", after_redraw), 0) << "no full redraw after the request";
  int last = watched.Holding("at the end");
  ASSERT_GE(last, 0);
  EXPECT_NE(watched.frames[last].find("\x1b[2J"), std::string::npos) << "invalidated, not whole";
  for (std::thread::id writer : watched.writers) {
    EXPECT_NE(writer, std::this_thread::get_id()) << "a frame written by the program's thread";
    EXPECT_EQ(writer, watched.writers.front()) << "frames from more than one thread";
  }
}

TEST(TerminalPresenter, FrameBeforeAKeyGoesOutAtOnceAndARedrawIsWhole) {
  TerminalConsole test;
  test.console.ClearScreen();
  test.console.WriteText("K");
  test.presenter.Frame(test.console.screen());
  EXPECT_NE(test.terminal.Take().find('K'), std::string::npos) << "sent before Frame returned";

  RequestRedraw();  // a resize: the frame thread redraws in full without a change
  EXPECT_NE(test.terminal.TakeUntil("\x1b[2J").find("\x1b[2J"), std::string::npos);

  test.presenter.Invalidate();
  test.presenter.Finish(test.console.screen());
  std::string rest = test.terminal.Take();
  EXPECT_NE(rest.find("\x1b[2J"), std::string::npos) << "invalidated: redrawn in full";
  EXPECT_NE(rest.find("\x1b[0m\x1b[?7h"), std::string::npos) << "colours and autowrap back";
  test.console.WriteText("late");
  test.presenter.Frame(test.console.screen());
  EXPECT_EQ(test.terminal.Take(), "") << "nothing is drawn on a terminal given back";
}

// The sequences a way out restores the terminal with are the presenter's: once it is gone, a
// way out leaves its terminal alone, also before the next presenter draws its first frame.
TEST(TerminalPresenter, AWayOutLeavesTheTerminalOfAPresenterGoneAlone) {
  PipeTerminal first_terminal;
  {
    TerminalPresenter first(first_terminal.fd(), AnsiSequences(true), Charset::kUtf8);
    Screen screen;
    first.Frame(screen);
  }
  EXPECT_NE(first_terminal.Take().find("\x1b[?7h"), std::string::npos) << "restored as it went";
  PipeTerminal next_terminal;
  TerminalPresenter next(next_terminal.fd(), AnsiSequences(true), Charset::kUtf8);
  HandBackTerminal();
  EXPECT_EQ(first_terminal.Take(), "");
  EXPECT_EQ(next_terminal.Take(), "") << "nothing drawn there yet";
  TakeBackTerminal();
}

TEST(TerminalPresenter, NoFrameWhileTheTerminalIsHandedBack) {
  TerminalConsole test;
  test.console.ClearScreen();
  test.console.WriteText("before");
  test.presenter.Frame(test.console.screen());
  test.terminal.Take();
  HandBackTerminal();
  EXPECT_NE(test.terminal.Take().find("\x1b[0m\x1b[?7h"), std::string::npos);
  test.console.WriteText(" HELD");
  test.presenter.Frame(test.console.screen());
  EXPECT_EQ(test.terminal.Take(), "");
  TakeBackTerminal();  // continued: the frame thread redraws in full, with what came meanwhile
  std::string redraw = test.terminal.TakeUntil("HELD");
  EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(redraw.find("before HELD"), std::string::npos);
}

}  // namespace
}  // namespace qav
