/*
 * Carries out the program's screen, key and sound steps on a screen model and tells the presenter
 * when to draw it. Writes first look for a requested break or exit, then change the model under
 * HoldModel, and call the presenter and speaker only after the lock is released. A status line may
 * wait in deferred_ instead; whatever depends on the cells or the cursor puts it into the model
 * first. A presenter's thread gets its own merged copy through ReadScreen.
 */
#include "console/console.h"

#include <algorithm>
#include <string>

#include "console/program_exit.h"
#include "console/stop_request.h"

namespace qav {

Console::Console(Presenter& presenter, Keyboard& keyboard, Clock& clock, Speaker& speaker)
    : presenter_(presenter), keyboard_(keyboard), clock_(clock), speaker_(speaker) {
  model_shared_ = presenter_.Attach(*this);
}

Console::~Console() { presenter_.Detach(); }

void Console::ReadScreen(const std::function<void(const Screen&)>& read) {
  auto hold = HoldModel();
  // The program's thread changes the deferred text meanwhile without the lock: the deferred line
  // goes into a copy of the model, made again only when something in it changed.
  const StatusText* text = deferred_.text.load(std::memory_order_acquire);
  // The version shows changes to screen_, the pointer a switch between kept texts, and the
  // generation new contents in deferred_copy_, whose address stays the same. The serial then
  // serves as the copy's version, since screen_'s own does not move when only the deferred text
  // changes.
  if (frame_made_.version != screen_.version() || frame_made_.text != text ||
      frame_made_.generation != deferred_.generation) {
    frame_ = screen_;
    if (text != nullptr) WriteDeferredLine(frame_, *text);
    frame_made_ = {screen_.version(), text, deferred_.generation, frame_made_.serial + 1};
    frame_.SetVersion(frame_made_.serial);
  }
  // Runs with the model lock held, so the callback must not call anything that takes it again.
  read(frame_);
}

const Screen& Console::screen() const {
  auto hold = HoldModel();
  PutDeferredLine();
  return screen_;
}

int Console::CursorColumn() const { return screen().CursorColumn(); }

int Console::CursorRow() const { return screen().CursorRow(); }

namespace {
constexpr std::string_view kBlankRow(
    "                                                                                ");
static_assert(kBlankRow.size() == Screen::kColumns);
}  // namespace

void Console::PutDeferredLine() const {
  const StatusText* text = deferred_.text.load(std::memory_order_relaxed);
  if (text == nullptr) return;
  WriteDeferredLine(screen_, *text);
  deferred_.text.store(nullptr, std::memory_order_relaxed);
}

// Takes the text as a parameter so that ReadScreen draws the very pointer it compared. "None..."
// at column 25 with width 33 gets 26 blanks, then the cursor returns to column 32. The current
// attribute is restored because the colour may have changed since the line was deferred.
void Console::WriteDeferredLine(Screen& screen, const StatusText& text) const {
  const std::size_t length = text.text_.size();
  std::uint8_t attribute = screen.attribute();
  screen.SetAttribute(deferred_.attribute);
  screen.MoveCursor(deferred_.column, deferred_.row);
  screen.WriteText(std::string_view(text.glyphs_.data(), length));
  int blanks = deferred_.width - static_cast<int>(length);
  if (blanks > 0) {
    screen.WriteText(kBlankRow.substr(0, static_cast<std::size_t>(blanks)));
    screen.MoveCursor(deferred_.column + static_cast<int>(length), deferred_.row);
  }
  screen.SetAttribute(attribute);
}

void Console::CheckBreak() {
  // An exit goes first, so it ends the run without "^C" even if a break is waiting too.
  CheckExit();
  if (!BreakRequested()) return;
  ClearBreak();
  keyboard_.Discard();
  // The second half of an extended key goes with the rest of the keyboard buffer.
  pending_scan_code_ = -1;
  {
    auto hold = HoldModel();
    PutDeferredLine();
    screen_.WriteText("^C");
    screen_.WriteLine();
  }
  presenter_.Changed();
  throw ProgramExit{{255}};
}

void Console::CheckExit() {
  // The request stays: every later step of the run ends it the same way.
  if (int code = RequestedExitCode(); code != 0) throw ProgramExit{{code}};
}

void Console::ClearScreen() {
  CheckBreak();
  {
    auto hold = HoldModel();
    PutDeferredLine();
    screen_.Clear();
  }
  presenter_.Changed();
}

void Console::MoveCursor(int column, int row) {
  auto hold = HoldModel();
  // Put in later, the deferred line would drag the cursor away from its new place.
  PutDeferredLine();
  screen_.MoveCursor(column, row);
}

void Console::SetForeground(int colour) {
  auto hold = HoldModel();
  // The deferred line can stay: it carries its own attribute.
  screen_.SetForeground(colour);
}

void Console::SetBackground(int colour) {
  auto hold = HoldModel();
  screen_.SetBackground(colour);
}

void Console::SetAttribute(int attribute) {
  auto hold = HoldModel();
  screen_.SetAttribute(static_cast<std::uint8_t>(attribute));
}

void Console::WriteText(std::string_view text) {
  CheckBreak();
  int bells;
  {
    auto hold = HoldModel();
    PutDeferredLine();
    bells = screen_.WriteText(text);
  }
  for (; bells > 0; --bells) speaker_.Beep();
  presenter_.Changed();
}

void Console::WriteLine() {
  CheckBreak();
  {
    auto hold = HoldModel();
    PutDeferredLine();
    screen_.WriteLine();
  }
  presenter_.Changed();
}

StatusText::StatusText(std::string_view text, bool kept)
    : text_(text), plain_(text.size() <= Screen::kColumns && Screen::IsPlain(text)), kept_(kept) {
  glyphs_.fill(' ');
  if (plain_) text.copy(glyphs_.data(), text.size());
}

const StatusText& Console::KeepStatusText(std::string_view text) {
  auto found = kept_texts_.find(text);
  if (found == kept_texts_.end()) {
    found = kept_texts_.emplace(std::string(text), StatusText(text, true)).first;
    // The view must look at the map's key, not the caller's bytes. Map nodes do not move, so the
    // key and the returned reference stay good as texts are added.
    found->second.text_ = found->first;
    found->second.kept_ = true;  // the map holds a copy
  }
  return found->second;
}

bool Console::MayHold(int column, int row, const StatusText& text, int width) {
  if (row < 1 || row > Screen::kRows || column < 1 || text.text().empty()) return false;
  // Column 80 takes a glyph only by wrapping to the next row.
  std::size_t room = static_cast<std::size_t>(Screen::kColumns - column);
  // At column 60 there is room for 20, so a width of 21 is written at once.
  return text.text().size() <= room && width <= static_cast<int>(room) && text.plain();
}

void Console::WriteStatusLineNow(int column, int row, std::string_view text, int width) {
  MoveCursor(column, row);
  if (static_cast<int>(text.size()) >= width) return WriteText(text);
  std::string line(text);
  line.resize(static_cast<std::size_t>(width), ' ');
  WriteText(line);
  MoveCursor(column + static_cast<int>(text.size()), row);
}

void Console::WriteStatusLine(int column, int row, std::string_view text, int width) {
  DeferStatusLine(column, row, StatusText(text, false), width);
}

void Console::DeferStatusLine(int column, int row, const StatusText& status, int width) {
  // The slow way moves the cursor first, so "^C" lands where the line would have begun.
  const std::string_view text = status.text();
  // A break or an exit acts at this write as at any other: on the model as it stands.
  if (StopRequested() || !MayHold(column, row, status, width)) {
    return WriteStatusLineNow(column, row, text, width);
  }
  {
    auto hold = HoldModel();
    // An earlier deferred line that this one does not cover whole goes into the model first.
    const StatusText* deferred = deferred_.text.load(std::memory_order_relaxed);
    int end = column + std::max(width, static_cast<int>(text.size()));
    int deferred_length = deferred != nullptr ? static_cast<int>(deferred->text_.size()) : 0;
    int deferred_end = deferred_.column + std::max(deferred_.width, deferred_length);
    // "abc" at column 25, width 5, followed by "xyz" at column 27 would otherwise lose columns 25
    // and 26.
    if (deferred_.row != row || column > deferred_.column || end < deferred_end) PutDeferredLine();
    deferred_.column = column;
    deferred_.row = row;
    deferred_.width = width;
    deferred_.attribute = screen_.attribute();
    ++deferred_.generation;
    if (!status.kept_) {
      deferred_copy_ = status;
      // The caller's bytes may be gone after this call, so the view turns to the copy's own
      // glyphs.
      deferred_copy_.text_ = std::string_view(deferred_copy_.glyphs_.data(), text.size());
    }
    // Release pairs with the acquire in ReadScreen: a thread that sees the pointer also sees the
    // glyphs behind it.
    deferred_.text.store(status.kept_ ? &status : &deferred_copy_, std::memory_order_release);
  }
  presenter_.Changed();
}

int Console::ReadKey() {
  CheckBreak();
  if (pending_scan_code_ >= 0) {
    int scan = pending_scan_code_;
    pending_scan_code_ = -1;
    return scan;
  }
  presenter_.Frame(screen());
  int key = keyboard_.NextKey();
  // The end of input becomes a break, so the check below throws and -1 is not returned as a key.
  // An exit already asked for keeps its own code.
  if (key == Keyboard::kEndOfInput && !StopRequested()) RequestBreak();
  CheckBreak();  // Ctrl-C pressed while the key was awaited
  if (key >= Keyboard::kExtendedKey) {
    // Key 328 gives 0 now and 72 at the next call.
    pending_scan_code_ = key - Keyboard::kExtendedKey;
    return 0;
  }
  return key & 0xFF;
}

void Console::Pause(int milliseconds) {
  // Only an exit ends a pause; a break stays pending for the next write or ReadKey. The check
  // after the sleep catches an exit asked for meanwhile.
  CheckExit();
  presenter_.Frame(screen());
  if (milliseconds > 0 && presenter_.Watched()) clock_.Sleep(milliseconds);
  CheckExit();
}

void Console::Tone(int hertz) {
  if (hertz <= 18) return;
  speaker_.Tone(hertz);
}

void Console::Silence() { speaker_.Silence(); }

}  // namespace qav
