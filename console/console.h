#ifndef QAV_CONSOLE_CONSOLE_H_
#define QAV_CONSOLE_CONSOLE_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_codes.h"
#include "console/screen.h"
#include "console/stop_request.h"

namespace qav {

/// The console's model as a presenter's own thread reads it: only inside ReadScreen.
class ScreenSource {
 public:
  /// Calls `read` with the model, every text written so far in it, which does not change until
  /// `read` returns.
  virtual void ReadScreen(const std::function<void(const Screen&)>& read) = 0;

 protected:
  ~ScreenSource() = default;
};

/// Shows the screen model somewhere: on a terminal, once at the end, or nowhere (tests).
class Presenter {
 public:
  virtual ~Presenter() = default;
  /// The console's model, for a presenter that draws from a thread of its own. Detach comes
  /// before the model goes away. True when the presenter reads the model from another thread
  /// than the program's: the console then changes it only under the model lock, but for the
  /// text of a status line it holds back, which ReadScreen takes atomically.
  virtual bool Attach(ScreenSource& /*source*/) { return false; }
  virtual void Detach() {}
  /// The model changed; draw it if a frame is due. Called without the model lock held. The
  /// change may be a status line the console holds back (Console::WriteStatusLine): a presenter
  /// that looks at the model does so through its ScreenSource, which puts the line in first.
  virtual void Changed() {}
  /// Draw the model now (before a key is read or a pause); returns once it is on the terminal.
  virtual void Frame(const Screen& /*screen*/) {}
  /// The run is over (normal end, run-time error or break): leave the final screen standing.
  virtual void Finish(const Screen& /*screen*/) {}
  /// Something else wrote on the same output (a bulletin sent to standard output): the next
  /// frame redraws the whole screen.
  virtual void Invalidate() {}
  /// After Finish, before a line for the sysop on standard error: where that line would land on
  /// the screen, the cursor goes below the standing screen, so the line covers none of it.
  virtual void MakeRoomForMessage() {}
  /// False when nobody watches the screen while the program runs (headless): its pauses are
  /// then skipped, as no one is there to read what they hold up.
  virtual bool Watched() const { return true; }
};

/// Where keys come from. NextKey waits for one key.
class Keyboard {
 public:
  /// NextKey's result for an extended key: kExtendedKey + its BIOS scan code.
  static constexpr int kExtendedKey = qav::kExtendedKey;
  /// NextKey's result when the input has ended (acts as Ctrl-Break).
  static constexpr int kEndOfInput = -1;

  virtual ~Keyboard() = default;
  /// A key code 0 to 255, kExtendedKey + scan code, or kEndOfInput.
  virtual int NextKey() = 0;
  /// Empties the keyboard buffer.
  virtual void Discard() {}
  /// Keys from a pipe or a file: skips the rest of the current line with its line end, so that a
  /// one-key answer takes one line of an answer file. Nothing on a terminal.
  virtual void SkipRestOfLine() {}
  /// True when the keys come from a pipe or a file (an answer file), not from a person.
  virtual bool Scripted() const { return false; }
  /// Keys from a pipe or a file: the bytes of the next line, up to its line end, left to be read
  /// as keys; nullopt at the end of the input and on a terminal.
  virtual std::optional<std::string> PeekLine() { return std::nullopt; }
};

/// The millisecond clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual void Sleep(int milliseconds) = 0;
  virtual std::uint64_t NowMilliseconds() = 0;
};

/// The PC speaker.
class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void Tone(int hertz) = 0;
  virtual void Silence() = 0;
  /// The short beep of a written byte 7.
  virtual void Beep() = 0;
};

/// A status text made ready once for WriteStatusLine, kept by the console for its life
/// (Console::KeepStatusText): the night shows the same few texts for every ad.
class StatusText {
 public:
  /// A copy is not kept: the console holds it back through a copy of its own.
  StatusText(const StatusText& other)
      : text_(other.text_), plain_(other.plain_), kept_(false), glyphs_(other.glyphs_) {}
  StatusText& operator=(const StatusText& other) {
    text_ = other.text_;
    plain_ = other.plain_;
    kept_ = false;
    glyphs_ = other.glyphs_;
    return *this;
  }
  std::string_view text() const { return text_; }
  /// No byte in it that acts (7, 8, 10, 13), and short enough for a row.
  bool plain() const { return plain_; }

 private:
  friend class Console;
  StatusText(std::string_view text, bool kept);

  std::string_view text_;
  bool plain_;
  // Kept by the console: a deferred line may point at its glyphs.
  bool kept_;
  // A plain text's glyphs, padded with blanks.
  std::array<char, Screen::kColumns> glyphs_;
};

/// The DOS text console the programs draw on: the screen model with its keyboard, clock and
/// speaker. Ctrl-Break (see stop_request.h) is noticed at the next write or ReadKey: the
/// keyboard is emptied, "^C" and a line end are written and the run ends with ProgramExit{255}.
/// An asked-for exit ends the run with ProgramExit{code} at the next write, ReadKey or Pause,
/// without "^C".
class Console : private ScreenSource {
 public:
  Console(Presenter& presenter, Keyboard& keyboard, Clock& clock, Speaker& speaker);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void ClearScreen();
  void MoveCursor(int column, int row);
  int CursorColumn() const;
  int CursorRow() const;
  void SetForeground(int colour);
  void SetBackground(int colour);
  void SetAttribute(int attribute);
  void WriteText(std::string_view text);
  void WriteLine();
  /// A status line, rewritten for every ad: `text` at `column`, `row` in the attribute in force,
  /// padded with blanks to `width` columns, the cursor right after the text. What
  /// MoveCursor(column, row), WriteText(text and its blanks) and, for a text shorter than
  /// `width`, MoveCursor(column + its length, row) do. A line that stays on its row short of
  /// column 80, with no byte that acts (7, 8, 10, 13), is only deferred with its attribute,
  /// the latest over an earlier one it covers, and goes into the model as soon as anything
  /// reads the model, moves the cursor or writes: nobody can tell it from one written at once.
  void WriteStatusLine(int column, int row, std::string_view text, int width);
  void WriteStatusLine(int column, int row, const StatusText& text, int width) {
    if (!StopRequested() && TextOnDeferredLine(column, row, text, width)) {
      presenter_.Changed();
      return;
    }
    DeferStatusLine(column, row, text, width);
  }
  /// `text` made ready for WriteStatusLine, kept until the console goes; the same text asked
  /// for again is the same object.
  const StatusText& KeepStatusText(std::string_view text);
  /// Waits for a key; an extended key gives 0 and then, at the next call without waiting, its
  /// scan code.
  int ReadKey();
  /// Sends a frame and waits; nobody watching (headless), it does not wait.
  void Pause(int milliseconds);
  /// Ends the run at once when Ctrl-C or an exit was asked for, as the next write would: for a
  /// wait of the program's own that a request woke.
  void EndIfStopRequested() { CheckBreak(); }
  /// Starts the speaker; 18 Hz or less is ignored.
  void Tone(int hertz);
  void Silence();
  /// With keys from a pipe or file, skips the rest of the answer line (see Keyboard).
  void SkipRestOfKeyLine() { keyboard_.SkipRestOfLine(); }
  /// True when the keys come from an answer file (see Keyboard).
  bool KeysScripted() const { return keyboard_.Scripted(); }
  /// The next line of an answer file, not yet taken (see Keyboard).
  std::optional<std::string> PeekKeyLine() { return keyboard_.PeekLine(); }

  /// The model with every text written so far.
  const Screen& screen() const;
  Presenter& presenter() { return presenter_; }

 private:
  /// A status line deferred from the model (WriteStatusLine). Only the program's thread
  /// changes it; the text alone without the model lock, so a presenter's thread reads that
  /// atomically.
  struct DeferredLine {
    int column = 1;
    int row = 1;
    int width = 0;
    std::uint8_t attribute = 7;
    // A kept text or the console's copy of one that is not; null while no line is deferred.
    std::atomic<const StatusText*> text{nullptr};
    // Moves on whenever the line changes but for its text, under the model lock.
    std::uint64_t generation = 0;
  };

  void CheckBreak();
  void CheckExit();
  void ReadScreen(const std::function<void(const Screen&)>& read) override;
  /// Whether WriteStatusLine may hold its line back rather than write it.
  static bool MayHold(int column, int row, const StatusText& text, int width);
  /// The night's texts for each ad, on the line deferred already: the line only looks at another
  /// text, without the model lock (the presenter's thread reads the line into a copy of the
  /// model). False, and nothing changed, for any other line.
  bool TextOnDeferredLine(int column, int row, const StatusText& text, int width) {
    const StatusText* deferred = deferred_.text.load(std::memory_order_relaxed);
    if (!text.kept_ || deferred == nullptr || deferred_.column != column || deferred_.row != row ||
        deferred_.width != width || deferred_.attribute != screen_.attribute() || !text.plain_ ||
        text.text_.size() > static_cast<std::size_t>(width) ||
        deferred->text_.size() > static_cast<std::size_t>(width))
      return false;
    deferred_.text.store(&text, std::memory_order_release);
    return true;
  }
  /// WriteStatusLine for a line other than the one deferred.
  void DeferStatusLine(int column, int row, const StatusText& text, int width);
  /// The slow way of WriteStatusLine, one console operation after the other.
  void WriteStatusLineNow(int column, int row, std::string_view text, int width);
  /// Puts the deferred line into the model and lets it go; model_lock_ held, on the program's
  /// thread.
  void PutDeferredLine() const;
  /// Writes the deferred line `text` into `screen`.
  void WriteDeferredLine(Screen& screen, const StatusText& text) const;
  /// The model lock, taken while the presenter reads the model from a thread of its own.
  std::unique_lock<std::mutex> HoldModel() const {
    // The program's own thread alone neither races itself nor pays for a lock per status line.
    if (!model_shared_) return std::unique_lock<std::mutex>(model_lock_, std::defer_lock);
    return std::unique_lock<std::mutex>(model_lock_);
  }

  // The model is screen_ with deferred_ written over it: putting deferred_ in changes how the model
  // is kept, not what it is, so the const readers do it too.
  mutable Screen screen_;
  mutable DeferredLine deferred_;
  // The copy of a text deferred that is not kept.
  StatusText deferred_copy_{"", false};
  // What a presenter's thread reads: a copy of screen_ with the deferred line in it, and what it
  // was made from (screen_'s version, the deferred text and the line's generation).
  Screen frame_;
  struct {
    std::uint64_t version = ~std::uint64_t{0};
    const StatusText* text = nullptr;
    std::uint64_t generation = 0;
    std::uint64_t serial = 0;
  } frame_made_;
  // The texts of KeepStatusText, each looking at its own key.
  std::map<std::string, StatusText, std::less<>> kept_texts_;
  // Held while screen_ or deferred_ changes, and while a presenter's thread reads the model.
  mutable std::mutex model_lock_;
  bool model_shared_ = false;  // the presenter reads the model from a thread of its own
  Presenter& presenter_;
  Keyboard& keyboard_;
  Clock& clock_;
  Speaker& speaker_;
  int pending_scan_code_ = -1;
};

}  // namespace qav

#endif  // QAV_CONSOLE_CONSOLE_H_
