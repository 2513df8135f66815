#include "console/console.h"

#include "console/program_exit.h"
#include "console/stop_request.h"

namespace qav {

Console::Console(Presenter& presenter, Keyboard& keyboard, Clock& clock, Speaker& speaker)
    : presenter_(presenter), keyboard_(keyboard), clock_(clock), speaker_(speaker) {
  presenter_.Attach(*this);
}

Console::~Console() { presenter_.Detach(); }

void Console::ReadScreen(const std::function<void(const Screen&)>& read) {
  std::lock_guard hold(model_lock_);
  read(screen_);
}

void Console::CheckBreak() {
  CheckExit();
  if (!BreakRequested()) return;
  ClearBreak();
  keyboard_.Discard();
  pending_scan_code_ = -1;
  {
    std::lock_guard hold(model_lock_);
    screen_.WriteText("^C");
    screen_.WriteLine();
  }
  presenter_.Changed(screen_);
  throw ProgramExit{{255}};
}

void Console::CheckExit() {
  // The request stays: every later step of the run ends it the same way.
  if (int code = RequestedExitCode(); code != 0) throw ProgramExit{{code}};
}

void Console::ClearScreen() {
  CheckBreak();
  {
    std::lock_guard hold(model_lock_);
    screen_.Clear();
  }
  presenter_.Changed(screen_);
}

void Console::MoveCursor(int column, int row) {
  std::lock_guard hold(model_lock_);
  screen_.MoveCursor(column, row);
}

void Console::SetForeground(int colour) {
  std::lock_guard hold(model_lock_);
  screen_.SetForeground(colour);
}

void Console::SetBackground(int colour) {
  std::lock_guard hold(model_lock_);
  screen_.SetBackground(colour);
}

void Console::SetAttribute(int attribute) {
  std::lock_guard hold(model_lock_);
  screen_.SetAttribute(static_cast<std::uint8_t>(attribute));
}

void Console::WriteText(std::string_view text) {
  CheckBreak();
  int bells;
  {
    std::lock_guard hold(model_lock_);
    bells = screen_.WriteText(text);
  }
  for (; bells > 0; --bells) speaker_.Beep();
  presenter_.Changed(screen_);
}

void Console::WriteLine() {
  CheckBreak();
  {
    std::lock_guard hold(model_lock_);
    screen_.WriteLine();
  }
  presenter_.Changed(screen_);
}

int Console::ReadKey() {
  CheckBreak();
  if (pending_scan_code_ >= 0) {
    int scan = pending_scan_code_;
    pending_scan_code_ = -1;
    return scan;
  }
  presenter_.Frame(screen_);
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
  presenter_.Frame(screen_);
  if (milliseconds > 0 && presenter_.Watched()) clock_.Sleep(milliseconds);
  CheckExit();
}

void Console::Tone(int hertz) {
  if (hertz <= 18) return;
  speaker_.Tone(hertz);
}

void Console::Silence() { speaker_.Silence(); }

}  // namespace qav
