/*
 * Runs a program under test as a child process, either on a pseudo-terminal whose output feeds a
 * screen emulator or on three plain pipes, and hands back what it wrote and its exit code.
 * Argument and environment arrays are built before fork, because the child may not allocate memory
 * between fork and exec. On the terminal path the waiting calls drive everything: they pump the
 * master side into the raw output and the emulator, send the emulator's replies back, and reap the
 * child. The screen therefore advances while a caller waits or sends, not by itself. The pipe path
 * runs to completion in one call.
 */
#include "tests/pty_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qav::test {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever". Part milliseconds are cut
// off, so 0.9 ms left already counts as expired.
int MillisecondsLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// A bare name such as "qavmaint" is looked up among the built programs; anything with a slash,
// such as "/bin/sh", is used as it stands.
std::string ResolveProgram(const std::string& program) {
  return program.find('/') == std::string::npos ? BinPath(program) : program;
}

/// The test's environment with a UTF-8 locale and then `extra` put over it (same names replaced;
/// a bare "NAME" removes the variable).
std::vector<std::string> MergedEnvironment(std::vector<std::string> extra) {
  std::vector<std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) merged.emplace_back(*e);
  // Placed first so that an LC_ALL in the caller's list, handled later, replaces it.
  extra.insert(extra.begin(), "LC_ALL=C.UTF-8");  // the screens as UTF-8, whatever the machine's
  for (const std::string& add : extra) {
    bool unset = add.find('=') == std::string::npos;
    // The name keeps its "=", so that "PATH=" does not match a variable called PATHS. "PATH"
    // removes the variable, while "PATH=" leaves it set but empty.
    std::string name = unset ? add + "=" : add.substr(0, add.find('=') + 1);
    std::erase_if(merged,
                  [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    if (!unset) merged.push_back(add);
  }
  return merged;
}

// The pointers lead into the strings themselves, so the vector must outlive the result and stay
// unchanged until exec. The closing nullptr is the end mark execve needs.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

/// In the child after fork: only async-signal-safe calls, then exec. `argv` ends in nullptr.
[[noreturn]] void ExecChild(const std::string& directory, const std::string& path, char** argv,
                            char** envp) {
  // Ignored signals and the blocked mask survive exec, so they are reset here. RunWithPipes, for
  // one, ignores SIGPIPE before it forks, and the program would otherwise inherit that.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // 126 tells a directory that could not be entered from 127, a program that could not be started.
  // _exit leaves the parent's copied stdio buffers and exit handlers alone.
  if (chdir(directory.c_str()) != 0) _exit(126);
  execve(path.c_str(), argv, envp);
  _exit(127);
}

/// The program's own name, then `args`: the strings of an argv, kept alive by `storage`.
std::vector<char*> Arguments(const std::string& path, const std::vector<std::string>& args,
                             std::vector<std::string>& storage) {
  storage = {path};
  storage.insert(storage.end(), args.begin(), args.end());
  return Pointers(storage);
}

// Follows the shell's convention: a program killed by SIGKILL (9) gives 137. A status that is
// neither an exit nor a death by signal gives -1.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::string BinPath(const std::string& name) {
  if (const char* bin = std::getenv("QAV_BIN"); bin != nullptr && *bin != '\0') {
    return std::string(bin) + "/" + name;
  }
  char self[4096];
  // readlink writes no closing NUL, so the string is built from the returned length. For
  // /b/tests/x the two cuts below leave /b, and the result is /b/bin/NAME.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string("./x");
  dir = dir.substr(0, dir.rfind('/'));                    // tests/
  return dir.substr(0, dir.rfind('/')) + "/bin/" + name;  // bin/ beside it
}

std::string ProgramCopyFor(const std::string& name, const std::string& directory, uid_t uid,
                           gid_t gid, std::string* why) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::path(directory) / name;
  std::error_code error;
  fs::create_directories(directory, error);
  // This call overwrites any error from create_directories; if the directory is not there, the
  // copy fails and reports that itself.
  fs::copy_file(BinPath(name), copy, fs::copy_options::overwrite_existing, error);
  if (!error) fs::permissions(copy, fs::perms(0755), error);
  if (error) {
    *why = "cannot copy " + BinPath(name) + " to " + copy.string() + ": " + error.message();
    return "";
  }
  // Asked as the user itself, through every directory on the way.
  const pid_t child = fork();
  if (child == 0) {
    // The order matters: once setuid has given up root, the groups could no longer be changed. The
    // identity change cannot be undone, hence the child process. access checks the real user,
    // which setuid called by root also sets.
    const bool runs = setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 &&
                      access(copy.c_str(), X_OK) == 0;
    _exit(runs ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || ExitCodeOf(status) != 0) {
    *why = "user " + std::to_string(uid) + " cannot run " + copy.string() +
           " (a directory on the way is closed to it)";
    return "";
  }
  return copy.string();
}

PtyProgram::PtyProgram(const std::string& program, const std::string& directory,
                       std::vector<std::string> env, int columns, int rows,
                       const std::vector<std::string>& args)
    : emulator_(columns, rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  // Taken before the fork, so these are the modes from before the program could change any.
  tcgetattr(slave_, &initial_modes_);
  // Neither descriptor may leak into the program through exec. The copies login_tty puts on 0, 1
  // and 2 do not carry the flag.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Pump reads until nothing is left, which needs a read that returns EAGAIN rather than blocks.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  // At the front, so that a TERM given by the caller takes its place.
  env.insert(env.begin(), "TERM=xterm-256color");
  std::vector<std::string> environment = MergedEnvironment(env);
  std::vector<char*> envp = Pointers(environment);
  std::string path = ResolveProgram(program);
  std::vector<std::string> argument_strings;
  std::vector<char*> argv = Arguments(path, args, argument_strings);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    close(master_);
    // Starts a new session with the slave as its controlling terminal and as standard input,
    // output and error. 125 marks a failure here, apart from ExecChild's 126 and 127.
    if (login_tty(slave_) != 0) _exit(125);
    ExecChild(directory, path, argv.data(), envp.data());
  }
  // The parent keeps the slave open, so the program's last bytes stay readable after it ends.
}

PtyProgram::~PtyProgram() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    // Waits for the killed child, so that no zombie is left behind.
    ReapIfExited(true);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

// Waits up to `timeout_ms` for output, then takes all that is ready. True means that bytes
// arrived, which lets callers loop until the program has gone quiet.
bool PtyProgram::Pump(int timeout_ms) {
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return false;
  bool got = false;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      got = true;
      output_.append(buffer, static_cast<std::size_t>(n));
      emulator_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  // Replies go back as if typed at the terminal. After the program's end there is nobody to read
  // them, so they are dropped.
  std::string replies = emulator_.TakeReplies();
  if (!replies.empty() && !exited_) Send(replies);
  return got;
}

// Once the child is reaped its pid may belong to another process, so `exited_` bars a second
// waitpid here and a kill elsewhere. With `wait` false, waitpid returns 0 for a running child and
// nothing changes.
void PtyProgram::ReapIfExited(bool wait) {
  if (exited_) return;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    exited_ = true;
    exit_code_ = ExitCodeOf(status);
  }
}

// Writes everything or throws; a full input queue gets 10 seconds to clear. Pump may call back
// into this method with the emulator's replies, so those can go out between two parts of `bytes`.
void PtyProgram::Send(std::string_view bytes) {
  auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) throw std::runtime_error("write to pty failed");
    if (MillisecondsLeft(deadline) == 0) throw std::runtime_error("pty input is full");
    Pump(10);  // the program may be blocked writing to us
  }
}

// Returns as soon as `done` holds, and false at the deadline. The end of the program is checked
// before the deadline, so its last output still counts when time has just run out.
bool PtyProgram::WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    if (exited_) {
      // After the end only what is still buffered can come.
      while (Pump(50)) {
        if (done()) return true;
      }
      return done();
    }
    if (MillisecondsLeft(deadline) == 0) return false;
    // Short slices, because the slave held open here means the master reports no hang-up; the exit
    // is noticed by the reaping that follows each slice.
    Pump(std::min(20, MillisecondsLeft(deadline)));
    ReapIfExited(false);
  }
}

bool PtyProgram::WaitForText(std::string_view utf8, int timeout_ms) {
  return WaitUntil([&] { return emulator_.Contains(utf8); }, timeout_ms);
}

// Gives -1 on a timeout and leaves the program running. WaitUntil returns the moment the exit is
// seen, so the loop below collects what is still buffered before the caller looks at the screen.
int PtyProgram::WaitForExit(int timeout_ms) {
  WaitUntil([&] { return exited_; }, timeout_ms);
  if (!exited_) return -1;
  while (Pump(50)) {
  }
  return exit_code_;
}

void PtyProgram::Signal(int signal_number) {
  if (!exited_) kill(pid_, signal_number);
}

void PtyProgram::Resize(int columns, int rows) {
  // The emulator changes first, so that what the program redraws on SIGWINCH lands on a screen of
  // the new size.
  emulator_.Resize(columns, rows);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the program
}

struct termios PtyProgram::TerminalModes() const {
  struct termios modes {};
  // Modes belong to the terminal, not to a descriptor, so the parent's slave shows what the
  // program set, even after it has ended.
  tcgetattr(slave_, &modes);
  return modes;
}

namespace {

/// Feeds `input` to `in` and collects `out` and `err` until the program closes both.
void Exchange(pid_t pid, int in, int out, int err, std::string_view input, PipeRun& run) {
  // Takes over `in` and closes it on every path; `out` and `err` stay the caller's to close. With
  // no input the program sees end of file at once.
  if (input.empty()) {
    close(in);
    in = -1;
  }
  fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
  fcntl(err, F_SETFL, fcntl(err, F_GETFL) | O_NONBLOCK);
  std::string* collected[2] = {&run.output, &run.error};
  int outputs[2] = {out, err};
  while (outputs[0] >= 0 || outputs[1] >= 0) {
    // poll skips entries with a negative descriptor, so setting a finished stream to -1 takes it
    // out of the wait. The 30 seconds start afresh each round: they limit silence, not the whole
    // run.
    pollfd fds[3] = {{outputs[0], POLLIN, 0}, {outputs[1], POLLIN, 0}, {in, POLLOUT, 0}};
    if (poll(fds, 3, 30000) == 0) {
      kill(pid, SIGKILL);  // a hung program must not hang the suite
      break;
    }
    if (in >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      // A failed write means the program stopped reading; that ends the input, not the run.
      // Closing after the last byte gives the program its end of file.
      if (n < 0 || input.empty()) {
        close(in);
        in = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (outputs[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[8192];
      ssize_t n = read(outputs[i], buffer, sizeof buffer);
      if (n > 0) collected[i]->append(buffer, static_cast<std::size_t>(n));
      // 0 is end of file: no process holds the write end any more. EAGAIN and EINTR leave the
      // stream open for the next round.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) outputs[i] = -1;
    }
  }
  if (in >= 0) close(in);
}

}  // namespace

PipeRun RunWithPipes(const std::string& program, const std::string& directory,
                     std::string_view input, std::vector<std::string> env,
                     const std::vector<std::string>& args) {
  int to_child[2];
  int from_child[2];
  int errors_from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0 ||
      pipe2(errors_from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> environment = MergedEnvironment(env);
  std::vector<char*> envp = Pointers(environment);
  std::string path = ResolveProgram(program);
  std::vector<std::string> argument_strings;
  std::vector<char*> argv = Arguments(path, args, argument_strings);
  // A broken pipe must fail our write, not end the test.
  struct sigaction ignore {};
  // Done before the fork, so the parent is covered from its first write; the old handling returns
  // once the child is reaped.
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  sigaction(SIGPIPE, &ignore, &old);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    dup2(errors_from_child[1], STDERR_FILENO);
    setsid();  // no controlling terminal, as under cron
    ExecChild(directory, path, argv.data(), envp.data());
  }
  // The parent must drop the child's ends. While it held a write end, the outputs would never
  // reach end of file and Exchange would sit until its timeout.
  close(to_child[0]);
  close(from_child[1]);
  close(errors_from_child[1]);
  PipeRun run{-1, "", ""};
  Exchange(pid, to_child[1], from_child[0], errors_from_child[0], input, run);
  close(from_child[0]);
  close(errors_from_child[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  sigaction(SIGPIPE, &old, nullptr);
  run.exit_code = ExitCodeOf(status);
  return run;
}

ProcessInfo ReadProcess(pid_t pid) {
  ProcessInfo info;
  std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string line;
  // With no such process the file cannot be read, and the caller gets a ProcessInfo as
  // constructed.
  if (!std::getline(stat, line)) return info;
  // The name in parentheses may hold blanks; the fields after it are plain.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string skip;
  long user = 0;
  long system = 0;
  fields >> info.state >> info.parent;
  // Skips fields 5 to 13, leaving 14 and 15, the user and system time in clock ticks.
  for (int field = 5; field < 14; ++field) fields >> skip;
  fields >> user >> system;
  info.cpu_ticks = user + system;
  std::ifstream status(proc + "/status");
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    // Signal n is bit n-1 of the hexadecimal mask: with SIGTSTP as 20, a mask of 80000 has bit 19
    // set and gives 1.
    info.catches_stop = (caught >> (SIGTSTP - 1)) & 1;
  }
  return info;
}

// Gives the first match in the order /proc lists them, or -1 when there is none, so the answer is
// definite when the parent has a single child.
pid_t ChildOf(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    // Passes over entries that are not processes, such as "meminfo", on which stoi would throw.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    if (ReadProcess(pid).parent == parent) return pid;
  }
  return -1;
}

}  // namespace qav::test
