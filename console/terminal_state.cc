#include "console/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "console/console.h"
#include "files/write_all.h"

namespace qav {

namespace {

// Everything here is read by signal handlers: plain atomics, and the termios copies written
// once before the flag that publishes them.
std::atomic<int> modes_fd{-1};
struct termios saved_modes;
std::atomic<int> raw_fd{-1};
struct termios raw_modes;
std::atomic<int> presenter_fd{-1};
std::atomic<int> cursor_column{1};
std::atomic<int> cursor_row{1};
std::atomic<bool> restored{false};
std::atomic<bool> redraw_requested{false};
std::atomic<int> exit_code{0};
int wake_pipe[2] = {-1, -1};
struct sigaction previous_actions[65];

char* AppendNumber(char* out, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 11);
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* AppendText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

/// Modes back, colours reset, autowrap on, the cursor shown where the program left it.
void PutTerminalBack() {
  int saved_errno = errno;
  if (int fd = modes_fd.load(); fd >= 0) tcsetattr(fd, TCSADRAIN, &saved_modes);
  if (int fd = presenter_fd.load(); fd >= 0) {
    char buffer[64];
    char* out = AppendText(buffer, "\x1b[0m\x1b[?7h\x1b[");
    out = AppendNumber(out, cursor_row.load());
    *out++ = ';';
    out = AppendNumber(out, cursor_column.load());
    out = AppendText(out, "H\x1b[?25h");
    WriteAll(fd, buffer, static_cast<std::size_t>(out - buffer));
  }
  errno = saved_errno;
}

void Wake() {
  int saved_errno = errno;
  if (wake_pipe[1] >= 0) {
    ssize_t ignored = write(wake_pipe[1], "!", 1);
    (void)ignored;
  }
  errno = saved_errno;
}

void OnInterrupt(int) {
  Console::RequestBreak();
  Wake();
}

void OnHardExit(int) {
  RestoreTerminal();
  _exit(exit_code.load());
}

void OnTerminate(int signal_number) {
  exit_code.store(128 + signal_number);
  Console::RequestExit(128 + signal_number);
  Wake();
  alarm(kHardExitSeconds);
}

void OnCrash(int signal_number, siginfo_t* info, void*) {
  RestoreTerminal();
  sigaction(signal_number, &previous_actions[signal_number], nullptr);
  // A fault comes back by itself when the instruction runs again; a sent signal is sent again.
  if (info == nullptr || info->si_code <= 0 || signal_number == SIGABRT) raise(signal_number);
}

void Install(int signal_number, void (*handler)(int), int flags = 0);

void OnStop(int) {
  int saved_errno = errno;
  PutTerminalBack();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);  // stops here until the shell continues the program
  Install(SIGTSTP, OnStop);
  if (int fd = raw_fd.load(); fd >= 0) tcsetattr(fd, TCSADRAIN, &raw_modes);
  redraw_requested.store(true);
  errno = saved_errno;
}

void OnRedraw(int) { redraw_requested.store(true); }

void Install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void InstallCrash(int signal_number) {
  struct sigaction action {};
  action.sa_sigaction = OnCrash;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, &previous_actions[signal_number]);
}

}  // namespace

void InstallHostSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  // No SA_RESTART: a read waiting for a key must return when Ctrl-C comes.
  Install(SIGINT, OnInterrupt);
  Install(SIGTERM, OnTerminate);
  Install(SIGHUP, OnTerminate);
  Install(SIGALRM, OnHardExit);
  Install(SIGWINCH, OnRedraw, SA_RESTART);
  Install(SIGCONT, OnRedraw, SA_RESTART);
  Install(SIGTSTP, OnStop, SA_RESTART);
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) InstallCrash(signal_number);
}

int SignalWakeFd() { return wake_pipe[0]; }

void RegisterTerminalModes(int fd, const struct termios& modes) {
  saved_modes = modes;
  modes_fd.store(fd);
  restored.store(false);
}

void RegisterRawModes(int fd, const struct termios& modes) {
  raw_modes = modes;
  raw_fd.store(fd);
}

void RegisterPresenterTerminal(int fd) {
  presenter_fd.store(fd);
  restored.store(false);
}

void SetRestoreCursor(int column, int row) {
  cursor_column.store(column);
  cursor_row.store(row);
}

void RestoreTerminal() {
  if (restored.exchange(true)) return;
  PutTerminalBack();
}

bool TakeRedrawRequest() { return redraw_requested.exchange(false); }

}  // namespace qav
