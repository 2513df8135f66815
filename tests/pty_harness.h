#ifndef QAV_TESTS_PTY_HARNESS_H_
#define QAV_TESTS_PTY_HARNESS_H_

// End-to-end runs of the built programs: in a pseudo-terminal read back through a real terminal
// emulator, or with pipes the way cron runs them.

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace qav::test {

/// A terminal emulator (libvterm) fed with bytes, its cells read back the way the DOS screen
/// model is read: 1-based places, DOS colours.
class Emulator {
 public:
  explicit Emulator(int columns = 80, int rows = 25);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  /// Bytes as a program writes them to its terminal (UTF-8 text and escape sequences), in
  /// pieces cut anywhere.
  void Feed(std::string_view bytes);
  void Resize(int columns, int rows);
  /// Bytes the emulator answers with (to device queries); Feed collects them.
  std::string TakeReplies();

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  /// Row `row` (1-based) as UTF-8, one character per column, blanks as spaces.
  std::string RowText(int row) const;
  std::string Text(int column, int row, int length) const;
  /// True when `utf8` shows on one row anywhere on the screen.
  bool Contains(std::string_view utf8) const;
  /// The cell's foreground as a DOS colour 0..15 (the terminal's default as 7), -1 if not a
  /// colour of the sixteen.
  int Foreground(int column, int row) const;
  /// The cell's background as a DOS colour 0..7 (the terminal's default as 0), -1 if none.
  int Background(int column, int row) const;
  bool Blink(int column, int row) const;
  bool Bold(int column, int row) const;
  /// True when the cell has the terminal's own colours and no attributes (SGR reset).
  bool Plain(int column, int row) const;
  int CursorColumn() const;
  int CursorRow() const;
  bool CursorVisible() const { return cursor_visible_; }
  /// True while the program has the alternate screen switched on.
  bool AlternateScreen() const { return alternate_screen_; }

  /// libvterm's terminal-property callback (`user` is the Emulator).
  static int OnTermPropForward(int prop, void* value, void* user);

 private:
  VTerm* vterm_;
  VTermScreen* screen_;
  int columns_;
  int rows_;
  bool cursor_visible_ = true;
  bool alternate_screen_ = false;
  std::string replies_;
  std::string pending_;  // the start of a UTF-8 character whose rest has not come yet
};

/// A built program running in a pseudo-terminal, its output fed to a terminal emulator.
class PtyProgram {
 public:
  /// Starts `program` (a path; a bare name is looked up by BinPath) with `args` in `directory`
  /// with `env` added ("NAME=value", or "NAME" to remove it; TERM=xterm-256color and
  /// LC_ALL=C.UTF-8 unless given), terminal size columns x rows. The pty starts in the kernel's
  /// default (cooked) modes, as a login shell leaves it.
  PtyProgram(const std::string& program, const std::string& directory,
             std::vector<std::string> env = {}, int columns = 80, int rows = 25,
             const std::vector<std::string>& args = {});
  /// Kills the program if it is still running.
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  /// Key bytes as a terminal sends them ("\r" for Enter, "\x1b[A" for Up, "\x03" for Ctrl-C).
  void Send(std::string_view bytes);
  /// Until the text shows anywhere on screen; false on timeout or when the program ended
  /// without showing it.
  bool WaitForText(std::string_view utf8, int timeout_ms = 5000);
  /// Until `done` holds, pumping the program's output into the emulator meanwhile.
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 5000);
  /// The exit code (128 + signal if the program was killed by one), -1 on timeout. All output
  /// the program wrote is in the emulator afterwards.
  int WaitForExit(int timeout_ms = 10000);
  void Signal(int signal_number);
  /// Changes the terminal size (the program gets SIGWINCH) and the emulator's with it.
  void Resize(int columns, int rows);
  bool Running() const { return !exited_; }

  /// 1-based, UTF-8, one character per column (blanks as spaces).
  std::string RowText(int row) const { return emulator_.RowText(row); }
  std::string Text(int column, int row, int length) const {
    return emulator_.Text(column, row, length);
  }
  /// As a DOS colour 0..15.
  int Foreground(int column, int row) const { return emulator_.Foreground(column, row); }
  /// DOS colour 0..7.
  int Background(int column, int row) const { return emulator_.Background(column, row); }
  bool Blink(int column, int row) const { return emulator_.Blink(column, row); }
  /// 1-based.
  int CursorColumn() const { return emulator_.CursorColumn(); }
  int CursorRow() const { return emulator_.CursorRow(); }
  /// Every byte the program wrote.
  const std::string& Output() const { return output_; }
  /// The pty's modes now (to check that the program restored them).
  struct termios TerminalModes() const;
  /// The pty's modes before the program started.
  const struct termios& InitialTerminalModes() const { return initial_modes_; }
  const Emulator& emulator() const { return emulator_; }
  /// For a test that writes to the emulator itself, as a shell would after the program.
  Emulator& emulator() { return emulator_; }
  pid_t pid() const { return pid_; }

 private:
  /// Reads what the program wrote, waiting up to `timeout_ms` for the first byte; false when
  /// nothing came.
  bool Pump(int timeout_ms);
  void ReapIfExited(bool wait);

  Emulator emulator_;
  std::string output_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
  struct termios initial_modes_ {};
};

/// Path of a built program: $QAV_BIN/name (without QAV_BIN, bin/ beside the test binary's
/// folder).
std::string BinPath(const std::string& name);

/// A copy of the built program `name` in `directory` (made if missing), for the user `uid`/`gid`
/// to run: the build tree may lie where that user cannot reach (a checkout in /root or in a home
/// of mode 0700). Empty, with `*why`, when that user cannot run the copy there either.
std::string ProgramCopyFor(const std::string& name, const std::string& directory, uid_t uid,
                           gid_t gid, std::string* why);

/// A run without a terminal: stdin from `input` (then closed), stdout and stderr captured.
struct PipeRun {
  int exit_code;
  std::string output;
  std::string error;
};
/// Runs `program` (a path, or a bare name for BinPath) with `args` in `directory` with `env`
/// added (as for PtyProgram, LC_ALL=C.UTF-8 unless given, TERM as the test's). The exit code
/// is 128 + signal when a signal ended it.
PipeRun RunWithPipes(const std::string& program, const std::string& directory,
                     std::string_view input, std::vector<std::string> env = {},
                     const std::vector<std::string>& args = {});

/// What /proc says of process `pid` (a child of the test, or one of its children).
struct ProcessInfo {
  char state = 0;  // 'R' running, 'S' sleeping, 'T' stopped, ...; 0 when gone
  pid_t parent = -1;
  long cpu_ticks = 0;         // user and system time so far
  bool catches_stop = false;  // has a handler for SIGTSTP
};
ProcessInfo ReadProcess(pid_t pid);
/// A child process of `parent`, -1 when it has none.
pid_t ChildOf(pid_t parent);

}  // namespace qav::test

#endif  // QAV_TESTS_PTY_HARNESS_H_
