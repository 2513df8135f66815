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
  PutHeldLine();
  read(screen_);
}

const Screen& Console::screen() const {
  auto hold = HoldModel();
  PutHeldLine();
  return screen_;
}

int Console::CursorColumn() const { return screen().CursorColumn(); }

int Console::CursorRow() const { return screen().CursorRow(); }

namespace {
constexpr std::string_view kBlankRow(
    "                                                                                ");
static_assert(kBlankRow.size() == Screen::kColumns);
}  // namespace

void Console::PutHeldLine() const {
  if (held_.length == 0) return;
  std::uint8_t attribute = screen_.attribute();
  screen_.SetAttribute(held_.attribute);
  screen_.MoveCursor(held_.column, held_.row);
  screen_.WriteText(std::string_view(held_.glyphs, held_.length));
  int blanks = held_.width - static_cast<int>(held_.length);
  if (blanks > 0) {
    screen_.WriteText(kBlankRow.substr(0, static_cast<std::size_t>(blanks)));
    screen_.MoveCursor(held_.column + static_cast<int>(held_.length), held_.row);
  }
  screen_.SetAttribute(attribute);
  held_.length = 0;
}

void Console::CheckBreak() {
  CheckExit();
  if (!BreakRequested()) return;
  ClearBreak();
  keyboard_.Discard();
  pending_scan_code_ = -1;
  {
    auto hold = HoldModel();
    PutHeldLine();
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
    PutHeldLine();
    screen_.Clear();
  }
  presenter_.Changed();
}

void Console::MoveCursor(int column, int row) {
  auto hold = HoldModel();
  PutHeldLine();
  screen_.MoveCursor(column, row);
}

void Console::SetForeground(int colour) {
  auto hold = HoldModel();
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
    PutHeldLine();
    bells = screen_.WriteText(text);
  }
  for (; bells > 0; --bells) speaker_.Beep();
  presenter_.Changed();
}

void Console::WriteLine() {
  CheckBreak();
  {
    auto hold = HoldModel();
    PutHeldLine();
    screen_.WriteLine();
  }
  presenter_.Changed();
}

StatusText::StatusText(std::string_view text, bool kept)
    : text_(text),
      plain_(text.size() <= Screen::kColumns && Screen::IsPlain(text)),
      kept_(kept) {
  glyphs_.fill(' ');
  if (plain_) text.copy(glyphs_.data(), text.size());
}

const StatusText& Console::KeepStatusText(std::string_view text) {
  auto found = kept_texts_.find(text);
  if (found == kept_texts_.end()) {
    found = kept_texts_.emplace(std::string(text), StatusText(text, true)).first;
    found->second.text_ = found->first;
  }
  return found->second;
}

bool Console::MayHold(int column, int row, const StatusText& text, int width) {
  if (row < 1 || row > Screen::kRows || column < 1 || text.text().empty()) return false;
  // Column 80 takes a glyph only by wrapping to the next row.
  std::size_t room = static_cast<std::size_t>(Screen::kColumns - column);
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
  HoldStatusLine(column, row, StatusText(text, false), width);
}

void Console::HoldStatusLine(int column, int row, const StatusText& status, int width) {
  const std::string_view text = status.text();
  // A break or an exit acts at this write as at any other: on the model as it stands.
  if (StopRequested() || !MayHold(column, row, status, width)) {
    return WriteStatusLineNow(column, row, text, width);
  }
  {
    auto hold = HoldModel();
    // An earlier held line that this one does not cover whole goes into the model first.
    int end = column + std::max(width, static_cast<int>(text.size()));
    int held_end = held_.column + std::max(held_.width, static_cast<int>(held_.length));
    if (held_.row != row || column > held_.column || end < held_end) PutHeldLine();
    held_.column = column;
    held_.row = row;
    held_.width = width;
    held_.attribute = screen_.attribute();
    held_.length = text.size();
    if (status.kept_) {
      held_.glyphs = status.glyphs_.data();
    } else {
      held_.copy = status.glyphs_;
      held_.glyphs = held_.copy.data();
    }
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
  if (key == Keyboard::kEndOfInput && !StopRequested()) RequestBreak();
  CheckBreak();  // Ctrl-C pressed while the key was awaited
  if (key >= Keyboard::kExtendedKey) {
    pending_scan_code_ = key - Keyboard::kExtendedKey;
    return 0;
  }
  return key & 0xFF;
}

void Console::Pause(int milliseconds) {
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
