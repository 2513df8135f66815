#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/host_console.h"
#include "console/program_exit.h"
#include "console/stop_request.h"
#include "console/terminal_presenter.h"
#include "console/terminal_sequences.h"
#include "testing/console_fakes.h"

namespace qav {
namespace {

constexpr int kX = Keyboard::kExtendedKey;

int ExitCodeOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return -1;
}

TEST(Console, ExtendedKeyGivesZeroThenItsScanCodeWithoutWaiting) {
  RecordedConsole test;
  test.keyboard.Type({kX + 72, 'a', kX + 134});
  EXPECT_EQ(test.console.ReadKey(), 0);
  EXPECT_EQ(test.log, (EventLog{"frame", "key 328"}));
  EXPECT_EQ(test.console.ReadKey(), 72);
  EXPECT_EQ(test.log.size(), 2u) << "the scan code came without a frame or a key wait";
  EXPECT_EQ(test.console.ReadKey(), 'a');
  EXPECT_EQ(test.console.ReadKey(), 0);
  EXPECT_EQ(test.console.ReadKey(), 134);
}

TEST(Console, BreakActsAtTheNextWriteOrReadKey) {
  struct Case {
    const char* name;
    void (*step)(Console&);
  };
  const Case kCases[] = {
      {"WriteText", [](Console& c) { c.WriteText("lost"); }},
      {"WriteLine", [](Console& c) { c.WriteLine(); }},
      {"ClearScreen", [](Console& c) { c.ClearScreen(); }},
      {"ReadKey", [](Console& c) { c.ReadKey(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestConsole test;
    test.console.MoveCursor(10, 5);
    test.console.WriteText("ok");
    test.keyboard.Type({'x', 'y'});
    RequestBreak();
    test.console.SetForeground(3);  // no write: nothing happens yet
    test.console.MoveCursor(20, 6);
    EXPECT_EQ(ExitCodeOf([&] { c.step(test.console); }), 255);
    EXPECT_EQ(test.keyboard.pending(), 0u) << "the keyboard buffer is emptied";
    EXPECT_EQ(test.screen().Text(20, 6, 3), "^C ");
    EXPECT_EQ(test.screen().Text(10, 5, 2), "ok");
    EXPECT_EQ(test.screen().CursorColumn(), 1);
    EXPECT_EQ(test.screen().CursorRow(), 7);
    EXPECT_FALSE(BreakRequested());
  }
}

TEST(Console, BreakPressedWhileAKeyIsAwaited) {
  class BreakingKeyboard final : public Keyboard {
   public:
    int NextKey() override {
      RequestBreak();
      return 'k';
    }
  };
  TestConsole test;
  BreakingKeyboard keyboard;
  Console console(test.presenter, keyboard, test.clock, test.speaker);
  EXPECT_EQ(ExitCodeOf([&] { console.ReadKey(); }), 255);
  EXPECT_EQ(console.screen().Text(1, 1, 2), "^C");
}

TEST(Console, EndOfInputActsAsBreak) {
  TestConsole test;
  test.console.WriteText("Answer: ");
  EXPECT_EQ(ExitCodeOf([&] { test.console.ReadKey(); }), 255);
  EXPECT_EQ(test.screen().Text(1, 1, 10), "Answer: ^C");
  EXPECT_EQ(test.screen().CursorRow(), 2);
}

TEST(Console, ExitRequestEndsWithoutCaretCAndKeepsItsFirstCode) {
  TestConsole test;
  test.console.WriteText("busy");
  RequestExit(143);
  RequestExit(129);  // a second signal does not change how the run ends
  EXPECT_EQ(ExitCodeOf([&] { test.console.WriteText("more"); }), 143);
  EXPECT_EQ(test.screen().RowText(1).substr(0, 6), "busy  ");
  EXPECT_EQ(ExitCodeOf([&] { test.console.Pause(100); }), 143) << "every later step ends too";
  EXPECT_TRUE(test.Events("pause").empty());
  EXPECT_EQ(RequestedExitCode(), 143);
  ResetStopRequests();
  EXPECT_FALSE(StopRequested());
}

TEST(Console, TonesOf18HertzOrLessAreIgnored) {
  TestConsole test;
  for (int hertz : {-1, 0, 18, 19, 440}) test.console.Tone(hertz);
  test.console.Silence();
  EXPECT_EQ(test.log, (EventLog{"tone 19", "tone 440", "silence"}));
}

TEST(Console, PauseDrawsAFrameThenSleepsAndZeroReturnsAtOnce) {
  RecordedConsole test;
  test.console.Pause(0);
  test.console.Pause(250);
  EXPECT_EQ(test.log, (EventLog{"frame", "frame", "pause 250"}));
  EXPECT_EQ(test.clock.NowMilliseconds(), 250u);
}

// Nobody watching (a headless run), pauses hold nothing up; the frame and a waiting exit are
// still seen to.
TEST(Console, PauseWaitsOnlyWhenSomebodyWatches) {
  struct Unwatched final : Presenter {
    bool Watched() const override { return false; }
  };
  Unwatched presenter;
  TestConsole fakes;
  Console console(presenter, fakes.keyboard, fakes.clock, fakes.speaker);
  console.Pause(250);
  console.Pause(5);
  EXPECT_TRUE(fakes.Events("pause").empty());
  EXPECT_EQ(fakes.clock.NowMilliseconds(), 0u);
  RequestExit(143);
  EXPECT_THROW(console.Pause(100), ProgramExit);
  ResetStopRequests();
}

TEST(Console, BellByteBeepsAndShowsNothing) {
  TestConsole test;
  test.console.WriteText("a\a\ab");
  EXPECT_EQ(test.log, (EventLog{"beep", "beep"}));
  EXPECT_EQ(test.screen().Text(1, 1, 3), "ab ");
}

// A status line written the long way, as WriteStatusLine says it is written.
void StatusLineByHand(Console& console, int column, int row, std::string_view text, int width) {
  console.MoveCursor(column, row);
  std::string line(text);
  if (line.size() < static_cast<std::size_t>(width))
    line.resize(static_cast<std::size_t>(width), ' ');
  console.WriteText(line);
  if (text.size() < static_cast<std::size_t>(width)) {
    console.MoveCursor(column + static_cast<int>(text.size()), row);
  }
}

void StatusLineHeld(Console& console, int column, int row, std::string_view text, int width) {
  console.WriteStatusLine(column, row, text, width);
}

// The way of a text shown for every ad: made ready once, then written again and again.
void StatusLineKept(Console& console, int column, int row, std::string_view text, int width) {
  console.WriteStatusLine(column, row, console.KeepStatusText(text), width);
}

using StatusLineWriter = void (*)(Console&, int column, int row, std::string_view, int width);

void ExpectSameModel(const Screen& got, const Screen& expected) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      ASSERT_EQ(got.At(column, row), expected.At(column, row))
          << "column " << column << ", row " << row << ": \"" << got.RowText(row) << "\"";
    }
  }
  EXPECT_EQ(got.CursorColumn(), expected.CursorColumn());
  EXPECT_EQ(got.CursorRow(), expected.CursorRow());
  EXPECT_EQ(got.attribute(), expected.attribute());
}

// Whatever comes around a status line, the model and the speaker end as if each line had been
// written at once, step by step.
TEST(Console, DeferredStatusLineEndsAsWrittenAtOnce) {
  struct Case {
    const char* name;
    void (*run)(Console&, StatusLineWriter);
  };
  const Case kCases[] = {
      {"each line over the one before",
       [](Console& c, StatusLineWriter line) {
         c.SetForeground(10);
         line(c, 25, 10, "Reading COMMLST.DAT...", 33);
         line(c, 25, 10, "Subtracting \"1\" From Days Left!", 33);
         line(c, 25, 10, "Closing TEMP.DAT...", 33);
       }},
      {"the same line in another colour",
       [](Console& c, StatusLineWriter line) {
         c.SetForeground(10);
         line(c, 25, 10, "Reading COMMLST.DAT...", 33);
         c.SetForeground(2);
         line(c, 25, 10, "Subtracting \"1\" From Days Left!", 33);
       }},
      {"a short text, then one running past column 80",
       [](Console& c, StatusLineWriter line) {
         line(c, 25, 10, "None...", 33);
         line(c, 25, 10, "Nightly Maintenance Is Completed, and then some more, to the edge", 33);
       }},
      {"a text longer than its line, then a short one",
       [](Console& c, StatusLineWriter line) {
         line(c, 25, 10, "Nightly Maintenance Is Completed, and then some", 33);
         line(c, 25, 10, "None...", 33);
       }},
      {"a line starting later on the same row",
       [](Console& c, StatusLineWriter line) {
         line(c, 25, 10, "abc", 5);
         line(c, 27, 10, "xyz", 10);
       }},
      {"two rows in two colours",
       [](Console& c, StatusLineWriter line) {
         c.SetForeground(10);
         line(c, 25, 10, "Opening FREE.DAT...", 33);
         c.SetForeground(2);
         line(c, 25, 15, "FREE.DAT", 33);
         c.SetForeground(10);
         line(c, 25, 10, "Creating TEMP.DAT...", 33);
       }},
      {"moves, writes and cursor reads in between",
       [](Console& c, StatusLineWriter line) {
         line(c, 25, 10, "Reading COMMLST.DAT...", 33);
         c.MoveCursor(1, 1);
         c.WriteText("at the top");
         line(c, 25, 10, "Closing TEMP.DAT...", 33);
         c.WriteText("!");
         line(c, 25, 10, "Renaming TEMP.DAT...", 33);
         c.WriteLine();
         c.WriteText("below");
         line(c, 25, 10, "Erasing COMMLST.DAT...", 33);
         int row = c.CursorRow();
         line(c, 25, 10, "Closing TEMP.DAT...", 33);
         int column = c.CursorColumn();
         c.WriteLine();
         c.WriteText(std::to_string(column) + "," + std::to_string(row));
       }},
      {"a clear after a line",
       [](Console& c, StatusLineWriter line) {
         line(c, 25, 10, "Reading COMMLST.DAT...", 33);
         c.ClearScreen();
       }},
      {"a text that acts and a bell",
       [](Console& c, StatusLineWriter line) {
         line(c, 25, 10, "ab\rcd", 33);
         line(c, 25, 10, "ring\a", 33);
         line(c, 25, 10, "x", 33);
       }},
      {"lines up to column 80 on the last row scroll, each",
       [](Console& c, StatusLineWriter line) {
         line(c, 60, 25, "twenty-one characters", 5);
         line(c, 60, 25, "twenty-one characters", 5);
         line(c, 60, 25, "ten chars.", 21);
         line(c, 60, 25, "ten chars.", 21);
       }},
      {"a break at a status line",
       [](Console& c, StatusLineWriter line) {
         line(c, 25, 10, "Reading COMMLST.DAT...", 33);
         RequestBreak();
         EXPECT_EQ(ExitCodeOf([&] { line(c, 25, 10, "Closing TEMP.DAT...", 33); }), 255);
       }},
      {"a break at a write after a status line",
       [](Console& c, StatusLineWriter line) {
         line(c, 25, 10, "Reading COMMLST.DAT...", 33);
         RequestBreak();
         EXPECT_EQ(ExitCodeOf([&] { c.WriteText("lost"); }), 255);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestConsole by_hand;
    c.run(by_hand.console, StatusLineByHand);
    for (StatusLineWriter writer : {StatusLineHeld, StatusLineKept}) {
      TestConsole held;
      c.run(held.console, writer);
      ExpectSameModel(held.screen(), by_hand.screen());
      EXPECT_EQ(held.log, by_hand.log);
    }
  }
}

// A frame before a key or a pause shows the status line written last.
TEST(Console, FrameShowsTheDeferredStatusLine) {
  struct Case {
    const char* name;
    void (*step)(Console&);
  };
  const Case kCases[] = {
      {"Pause", [](Console& c) { c.Pause(0); }},
      {"ReadKey", [](Console& c) { c.ReadKey(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordedConsole<FramePresenter> test;
    test.keyboard.Type({'k'});
    test.console.WriteStatusLine(25, 10, "Reading COMMLST.DAT...", 33);
    test.console.WriteStatusLine(25, 10, "Closing TEMP.DAT...", 33);
    c.step(test.console);
    ASSERT_EQ(test.presenter.frames.size(), 1u);
    EXPECT_EQ(test.presenter.frames[0].Text(25, 10, 20), "Closing TEMP.DAT... ");
    EXPECT_EQ(test.presenter.frames[0].CursorColumn(), 25 + 19);
  }
}

// A copy of a kept text is held through the console's own copy: the deferred line never points at
// a text that changes or goes before it is put into the model.
TEST(Console, ACopyOfAKeptTextIsDeferredAsTheConsolesOwn) {
  TestConsole test;
  const StatusText& reading = test.console.KeepStatusText("Reading COMMLST.DAT...");
  test.console.WriteStatusLine(25, 10, reading, 33);
  StatusText copy = test.console.KeepStatusText("Closing TEMP.DAT...");
  test.console.WriteStatusLine(25, 10, copy, 33);
  copy = reading;  // the copy's bytes change under a line that looked at them
  EXPECT_EQ(test.screen().Text(25, 10, 20), "Closing TEMP.DAT... ");
}

// A presenter that reads the model as one with a thread of its own does, when the test says.
class SourcePresenter final : public Presenter {
 public:
  bool Attach(ScreenSource& source) override {
    source_ = &source;
    return true;
  }
  void Detach() override { source_ = nullptr; }
  // The status line's 33 columns at column 25 of row 10, and the version the presenter sees.
  std::pair<std::string, std::uint64_t> Read() {
    std::pair<std::string, std::uint64_t> seen;
    source_->ReadScreen([&](const Screen& screen) {
      seen = {screen.Text(25, 10, 33), screen.version()};
    });
    return seen;
  }

 private:
  ScreenSource* source_ = nullptr;
};

// The deferred line changes under a presenter's thread without the model lock: what that thread
// reads is the latest text, and it sees a new version exactly when something changed.
TEST(Console, APresenterThreadReadsTheLatestDeferredText) {
  SourcePresenter presenter;
  TestConsole fakes;
  Console console(presenter, fakes.keyboard, fakes.clock, fakes.speaker);
  const StatusText& reading = console.KeepStatusText("Reading COMMLST.DAT...");
  const StatusText& subtracting = console.KeepStatusText("Subtracting \"1\" From Days Left!");
  auto padded = [](std::string text) {
    text.resize(33, ' ');
    return text;
  };
  console.WriteStatusLine(25, 10, reading, 33);
  auto [text, version] = presenter.Read();
  EXPECT_EQ(text, padded("Reading COMMLST.DAT..."));
  EXPECT_EQ(presenter.Read().second, version) << "nothing changed";
  struct Step {
    const char* name;
    std::function<void()> change;
    std::string shown;
  };
  const Step kSteps[] = {
      {"a kept text over a kept one", [&] { console.WriteStatusLine(25, 10, subtracting, 33); },
       "Subtracting \"1\" From Days Left!"},
      {"back to the first", [&] { console.WriteStatusLine(25, 10, reading, 33); },
       "Reading COMMLST.DAT..."},
      {"a text of the moment", [&] { console.WriteStatusLine(25, 10, "Closing FREE.DAT...", 33); },
       "Closing FREE.DAT..."},
      {"another, in the same copy",
       [&] { console.WriteStatusLine(25, 10, "Erasing FREE.DAT...", 33); }, "Erasing FREE.DAT..."},
      {"a kept one after it", [&] { console.WriteStatusLine(25, 10, subtracting, 33); },
       "Subtracting \"1\" From Days Left!"},
      {"a write elsewhere",
       [&] {
         console.MoveCursor(1, 1);
         console.WriteText("x");
       },
       "Subtracting \"1\" From Days Left!"},
      {"one more with no line held", [&] { console.WriteText("y"); },
       "Subtracting \"1\" From Days Left!"},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    step.change();
    auto [now_text, now_version] = presenter.Read();
    EXPECT_EQ(now_text, padded(step.shown));
    EXPECT_NE(now_version, version);
    version = now_version;
  }
  EXPECT_EQ(console.screen().Text(1, 1, 2), "xy");
}

/// The frames a terminal presenter sends, as they come from its thread.
class SentFrames {
 public:
  FrameWriter Writer() {
    return [this](int, std::string_view frame) {
      std::lock_guard hold(lock_);
      sent_.append(frame);
      came_.notify_all();
    };
  }
  /// Whether `text` was sent, waiting for it up to a generous deadline.
  bool WaitFor(std::string_view text) {
    std::unique_lock hold(lock_);
    return came_.wait_for(hold, std::chrono::seconds(10),
                          [&] { return sent_.find(text) != std::string::npos; });
  }
  bool Sent(std::string_view text) {
    std::lock_guard hold(lock_);
    return sent_.find(text) != std::string::npos;
  }

 private:
  std::mutex lock_;
  std::condition_variable came_;
  std::string sent_;
};

// In a terminal, the frame thread puts a deferred status line in before it draws: the line shows
// while the program is busy elsewhere (no console step follows it), and the frame before a key
// or a pause shows the latest line.
TEST(Console, TerminalShowsTheDeferredStatusLine) {
  SentFrames frames;
  int terminal = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  {
    TerminalPresenter presenter(terminal, AnsiSequences(true), Charset::kUtf8, frames.Writer());
    TestConsole fakes;
    Console console(presenter, fakes.keyboard, fakes.clock, fakes.speaker);
    console.ClearScreen();
    console.WriteStatusLine(25, 10, "Reading COMMLST.DAT...", 33);
    EXPECT_TRUE(frames.WaitFor("Reading COMMLST.DAT...")) << "not drawn while the program waits";
    for (int i = 0; i < 20000; ++i) {
      console.WriteStatusLine(25, 10, i % 2 ? "xxxxxxxxxxxxxxxxxxxx" : "yyyyyyyyyyyyyyyyyyyy", 33);
    }
    console.WriteStatusLine(25, 10, "LATEST TEXT", 33);
    console.Pause(0);
    EXPECT_TRUE(frames.Sent("LATEST TEXT         ")) << "the frame of the pause is behind";
    presenter.Finish(console.screen());
  }
  close(terminal);
}

// The night's way in a terminal: its kept texts change the deferred line without the model lock
// while the frame thread draws it, and each file's text, made ready after the program last took
// that lock, shows. Under ThreadSanitizer (make stress) a held text that is no atomic, or not
// published with release and acquire, is a race here.
TEST(Console, KeptTextsChangeTheDeferredLineWhileTheTerminalDraws) {
  SentFrames frames;
  int terminal = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  {
    TerminalPresenter presenter(terminal, AnsiSequences(true), Charset::kUtf8, frames.Writer());
    TestConsole fakes;
    Console console(presenter, fakes.keyboard, fakes.clock, fakes.speaker);
    console.ClearScreen();
    const StatusText& reading = console.KeepStatusText("Reading COMMLST.DAT...");
    const StatusText& subtracting = console.KeepStatusText("Subtracting \"1\" From Days Left!");
    console.WriteStatusLine(25, 10, "Opening COMMLST.DAT...", 33);
    for (int i = 0; i < 20000; ++i) {
      console.WriteStatusLine(25, 10, i % 2 ? subtracting : reading, 33);
    }
    for (const char* file : {"EVENTS", "FREE", "FORSALE"}) {
      SCOPED_TRACE(file);
      presenter.Invalidate();  // a whole frame next: the line goes out in one piece
      console.WriteStatusLine(25, 10, std::string("Opening ") + file + ".DAT...", 33);
      std::string text = std::string("Reading ") + file + ".DAT...";
      // The frame thread settles meanwhile; only the held text's pointer brings it these glyphs.
      console.WriteStatusLine(25, 10, console.KeepStatusText(text), 33);
      text.resize(33, ' ');
      EXPECT_TRUE(frames.WaitFor(text)) << "not drawn while the program waits";
    }
    presenter.Finish(console.screen());
  }
  close(terminal);
}

TEST(Cp437, EveryGlyphMapsBackToItsByte) {
  for (int byte = 1; byte < 255; ++byte) {
    SCOPED_TRACE(byte);
    std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(one)), one);
  }
  EXPECT_EQ(Cp437Glyph(0), " ");
  EXPECT_EQ(Cp437Glyph(255), " ");
  EXPECT_EQ(Cp437Glyph(16), "\xe2\x96\xba");
  EXPECT_EQ(Cp437Glyph(127), "\xe2\x8c\x82");
  EXPECT_EQ(Cp437FromUnicode(0x20AC), -1);  // the euro sign has no byte
  EXPECT_EQ(Utf8ToCp437("\xe2\x82\xac=\xe2\x95\x90"), "?=\xcd");
}

/// StreamKeyboard over a pipe that holds `input` and is then closed.
std::vector<int> StreamKeys(std::string_view input, bool skip_after_first = false) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  StreamKeyboard keyboard(fds[0]);
  std::vector<int> keys;
  for (int key = keyboard.NextKey();; key = keyboard.NextKey()) {
    keys.push_back(key);
    if (key == Keyboard::kEndOfInput) break;
    if (skip_after_first && keys.size() == 1) keyboard.SkipRestOfLine();
  }
  close(fds[0]);
  return keys;
}

TEST(StreamKeyboard, BytesAsCodesLineEndsAsOneEnter) {
  constexpr int kEnd = Keyboard::kEndOfInput;
  EXPECT_EQ(StreamKeys("ab\r\nc\rd\n\n\x1b[A\x82"),
            (std::vector<int>{'a', 'b', 13, 'c', 13, 'd', 13, 13, 27, '[', 'A', 0x82, kEnd}));
  EXPECT_EQ(StreamKeys(""), (std::vector<int>{kEnd}));
  // A one-key answer takes its whole line of an answer file.
  EXPECT_EQ(StreamKeys("yes please\r\nn\n", true), (std::vector<int>{'y', 'n', 13, kEnd}));
  EXPECT_EQ(StreamKeys("\r\nn", true), (std::vector<int>{13, 'n', kEnd}));
}

// An answer file's next line can be looked at and still be read key by key afterwards.
TEST(StreamKeyboard, PeekLineLeavesTheLineToBeRead) {
  constexpr int kEnd = Keyboard::kEndOfInput;
  struct Case {
    const char* input;
    int keys_first;  // keys read before the look
    std::optional<std::string> line;
    std::vector<int> keys;  // all keys, the look in between
  };
  const Case kCases[] = {
      {"Y\nsub/\n", 0, "Y", {'Y', 13, 's', 'u', 'b', '/', 13, kEnd}},
      {"ab\r\ncd", 3, "cd", {'a', 'b', 13, 'c', 'd', kEnd}},
      {"ab\rcd\n", 3, "cd", {'a', 'b', 13, 'c', 'd', 13, kEnd}},
      {"\nx", 0, "", {13, 'x', kEnd}},
      {"", 0, std::nullopt, {kEnd}},
      {"ab", 2, std::nullopt, {'a', 'b', kEnd}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string_view input = c.input;
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    StreamKeyboard keyboard(fds[0]);
    EXPECT_TRUE(keyboard.Scripted());
    std::vector<int> keys;
    for (int i = 0; i < c.keys_first; ++i) keys.push_back(keyboard.NextKey());
    EXPECT_EQ(keyboard.PeekLine(), c.line);
    EXPECT_EQ(keyboard.PeekLine(), c.line);  // looking twice takes nothing
    for (int key = 0; key != kEnd;) keys.push_back(key = keyboard.NextKey());
    EXPECT_EQ(keys, c.keys);
    close(fds[0]);
  }
}

// A tone on a terminal is one BEL, never two within 100 ms; headless, nothing is sent.
TEST(HostSpeaker, OneBellPerToneAtMostEvery100Ms) {
  struct Case {
    const char* name;
    bool terminal;
    std::vector<int> at;  // the milliseconds at which tones start
    std::size_t bells;
  };
  const Case kCases[] = {
      {"headless", false, {0, 200, 400}, 0},
      {"far apart", true, {0, 200, 400}, 3},
      {"closer than 100 ms", true, {0, 50, 99, 100, 150, 199, 200}, 3},
      {"one tone", true, {1000}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    EventLog log;
    FakeClock clock(&log);
    HostSpeaker speaker(fds[1], c.terminal, clock);
    int now = 0;
    for (int at : c.at) {
      clock.Sleep(at - now);
      now = at;
      speaker.Tone(440);
    }
    speaker.Beep();  // a written byte 7 at the same moment: within 100 ms of the last bell
    char sent[64];
    ssize_t got = read(fds[0], sent, sizeof sent);
    std::string bytes = got > 0 ? std::string(sent, static_cast<std::size_t>(got)) : "";
    EXPECT_EQ(bytes, std::string(c.bells, '\a'));
    close(fds[0]);
    close(fds[1]);
  }
}

}  // namespace
}  // namespace qav
