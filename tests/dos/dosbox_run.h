#ifndef QAV_TESTS_DOS_DOSBOX_RUN_H_
#define QAV_TESTS_DOS_DOSBOX_RUN_H_

// A DOS program of the tests' own run under the DOS emulator dosbox, headless, the way a sysop
// runs the door: a directory of the host mounted as C:, and a folder of the test's as D:, which
// holds the program and the RESULT.TXT it writes.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qav::test {

/// Why dosbox cannot run here (not installed, or it does not start headless), with what it
/// said; empty when it can. Found out once per test binary, by a run of dosbox's own shell.
const std::string& DosBoxUnavailable();

/// Copies the test's DOS program `name` (DOOR, READER) to `drive_d` and returns the DOS command
/// line that runs it with `args`.
std::string DosProgramLine(const std::filesystem::path& drive_d, const std::string& name,
                           const std::string& args);

/// One dosbox started on `command` (a line of its shell) with `drive_c` as C:, its current
/// directory `directory` (a DOS path), and `drive_d` as D:; dosbox ends after the command.
class DosBoxRun {
 public:
  DosBoxRun(const std::filesystem::path& drive_c, const std::string& directory,
            const std::filesystem::path& drive_d, const std::string& command);
  /// Kills dosbox if it still runs.
  ~DosBoxRun();
  DosBoxRun(const DosBoxRun&) = delete;
  DosBoxRun& operator=(const DosBoxRun&) = delete;

  pid_t pid() const { return pid_; }
  /// True once dosbox has ended; never waits.
  bool Ended();
  /// Waits for dosbox to end, at most `seconds`; false, with dosbox killed, when it did not.
  bool Wait(double seconds);
  /// D:\RESULT.TXT as the DOS program left it, empty when there is none.
  std::string Result() const;
  /// What dosbox itself printed, for a failure's message.
  std::string Log() const;

 private:
  std::filesystem::path drive_d_;
  pid_t pid_ = -1;
  int exit_code_ = -1;
};

/// The words of the line of `result` that starts with `key` and a blank, after the key; none
/// when no line does.
std::optional<std::vector<std::string>> ResultWords(const std::string& result,
                                                    std::string_view key);
/// The rest of that line as its bytes stand (a line of QAV.CFG, say).
std::optional<std::string> ResultText(const std::string& result, std::string_view key);

}  // namespace qav::test

#endif  // QAV_TESTS_DOS_DOSBOX_RUN_H_
