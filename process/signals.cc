#include "process/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "console/stop_request.h"
#include "console/terminal_state.h"
#include "files/blocking_call.h"

namespace qav {

namespace {

struct sigaction previous_actions[NSIG];

void Install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// A run waiting in a call that only another process can end (a FIFO no one reads on, another
// run's lock) ends there at once, the terminal put back.
void EndAtOnce(int code) {
  RestoreTerminal();
  _exit(code);
}

void OnInterrupt(int) {
  RequestBreak();
  EndBlockingCall(255);
}

void OnHardExit(int) {
  RestoreTerminal();
  _exit(RequestedExitCode());
}

void OnTerminate(int signal_number) {
  // Only the first request starts the countdown: a signal sent again must not put it off.
  bool first = RequestedExitCode() == 0;
  RequestExit(128 + signal_number);
  if (first) alarm(kHardExitSeconds);
  EndBlockingCall(RequestedExitCode());
}

void OnCrash(int signal_number, siginfo_t* info, void*) {
  RestoreTerminal();
  sigaction(signal_number, &previous_actions[signal_number], nullptr);
  // A fault comes back by itself when the instruction runs again; a sent signal is sent again.
  if (info == nullptr || info->si_code <= 0 || signal_number == SIGABRT) raise(signal_number);
}

// The shell's job control: the terminal as the shell gave it, then the stop the default action
// makes. SIGTSTP is blocked while this runs; it is let through for the raise, so the stop comes
// there and then, and blocked again before the handler is back, so it cannot enter itself.
void OnStop(int) {
  int saved_errno = errno;
  HandBackTerminal();
  Install(SIGTSTP, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stopped here until the shell continues the program
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  Install(SIGTSTP, OnStop, SA_RESTART);
  TakeBackTerminal();
  errno = saved_errno;
}

void OnRedraw(int) { RequestRedraw(); }

void InstallCrash(int signal_number) {
  struct sigaction action {};
  action.sa_sigaction = OnCrash;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, &previous_actions[signal_number]);
}

}  // namespace

void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  OpenStopWake();
  SetBlockingCallEnd(EndAtOnce);
  // No SA_RESTART: a read waiting for a key must return when Ctrl-C or SIGTERM comes.
  Install(SIGINT, OnInterrupt, 0);
  for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) Install(signal_number, OnTerminate, 0);
  Install(SIGALRM, OnHardExit, 0);
  Install(SIGWINCH, OnRedraw, SA_RESTART);
  Install(SIGCONT, OnRedraw, SA_RESTART);
  Install(SIGTSTP, OnStop, SA_RESTART);
  Install(SIGPIPE, SIG_IGN, 0);
  Install(SIGXFSZ, SIG_IGN, 0);
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) InstallCrash(signal_number);
}

}  // namespace qav
