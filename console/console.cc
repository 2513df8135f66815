#include "console/console.h"

#include <atomic>

#include "files/run_time_error.h"

namespace qav {

namespace {
std::atomic<bool> break_flag{false};
std::atomic<int> exit_request{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

void Console::RequestBreak() { break_flag.store(true, std::memory_order_relaxed); }
bool Console::BreakRequested() { return break_flag.load(std::memory_order_relaxed); }
void Console::ResetBreak() {
  break_flag.store(false, std::memory_order_relaxed);
  exit_request.store(0, std::memory_order_relaxed);
}
void Console::RequestExit(int code) { exit_request.store(code, std::memory_order_relaxed); }
bool Console::StopRequested() {
  return BreakRequested() || exit_request.load(std::memory_order_relaxed) != 0;
}

Console::Console(Presenter& presenter, Keyboard& keyboard, Clock& clock, Speaker& speaker)
    : presenter_(presenter), keyboard_(keyboard), clock_(clock), speaker_(speaker) {}

void Console::CheckBreak() {
  CheckExit();
  if (!BreakRequested()) return;
  ResetBreak();
  keyboard_.Discard();
  pending_scan_code_ = -1;
  screen_.WriteText("^C");
  screen_.WriteLine();
  presenter_.Changed(screen_);
  throw ProgramExit{255};
}

void Console::CheckExit() {
  if (int code = exit_request.load(std::memory_order_relaxed); code != 0) {
    exit_request.store(0, std::memory_order_relaxed);
    throw ProgramExit{code};
  }
}

void Console::ClearScreen() {
  CheckBreak();
  screen_.Clear();
  presenter_.Changed(screen_);
}

void Console::MoveCursor(int column, int row) { screen_.MoveCursor(column, row); }

void Console::SetForeground(int colour) { screen_.SetForeground(colour); }

void Console::SetBackground(int colour) { screen_.SetBackground(colour); }

void Console::SetAttribute(int attribute) {
  screen_.SetAttribute(static_cast<std::uint8_t>(attribute));
}

void Console::WriteText(std::string_view text) {
  CheckBreak();
  for (int bells = screen_.WriteText(text); bells > 0; --bells) speaker_.Beep();
  presenter_.Changed(screen_);
}

void Console::WriteLine() {
  CheckBreak();
  screen_.WriteLine();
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
