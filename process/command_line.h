#ifndef QAV_PROCESS_COMMAND_LINE_H_
#define QAV_PROCESS_COMMAND_LINE_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qav {

/// The exit code of a wrong argument.
inline constexpr int kUsageErrorExit = 64;

/// What a program says about itself in its usage text.
struct ProgramInfo {
  /// "qavmaint": the name every message of the program starts with.
  std::string_view name = {};
  /// What the program does: lines of at most 78 characters, each ending in "\n".
  std::string_view purpose = {};
  /// The program's own environment variables and exit codes, as lines in the usage's two-column
  /// form ("  PATH         ...\n"); listed before the ones all programs share. May be empty.
  std::string_view own_environment = {};
  std::string_view own_exit_codes = {};
  /// The program reads keys: with its output redirected it still draws on the sysop's terminal.
  bool reads_keys = false;
  /// The program writes the bulletins that QAV.CFG names: a root run also looks at who controls
  /// the directories on their paths.
  bool writes_bulletins = false;
};

enum class CommandLineAction { kRun, kHelp, kVersion, kUsageError };

/// How long --wait without a value waits for another run's lock.
inline constexpr int kDefaultWaitSeconds = 600;
/// The longest wait --wait takes: a year.
inline constexpr int kLongestWaitSeconds = 366 * 24 * 3600;

struct CommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  /// The first argument not understood (kUsageError).
  std::string wrong_argument;
  /// --wait[=SECONDS]: how long to wait for another run to let the QAV directory go; nullopt
  /// without it (a run in use stops at once).
  std::optional<int> wait_seconds;
};

/// What the arguments (without the program's own name) ask for: no arguments run the program,
/// --wait or --wait=SECONDS (0 to a year, digits only) runs it waiting for the lock; -h or
/// --help the usage, --version the version; anything else, anywhere, is a usage error. A "--"
/// alone ends the options; nothing may follow it.
CommandLine ReadCommandLine(std::span<const char* const> arguments);

/// The usage: what the program does, where it works, its environment and exit codes, its
/// manual page.
std::string UsageText(const ProgramInfo& program);
/// "qavmaint (QAV utility suite) 1.0", with the git revision of a build from a checkout.
std::string VersionText(const ProgramInfo& program);
/// The one line for a wrong argument; control characters in it are shown as "?".
/// `text` with every control character (but line ends, when kept) shown as '?': what came from
/// an argument, an answer file or a path must not move the cursor or retitle the terminal.
std::string Printable(std::string_view text, bool keep_line_ends = false);

std::string UsageErrorText(const ProgramInfo& program, std::string_view argument);

/// Answers the command line before anything else happens: the usage or the version on standard
/// output (exit 0; 74 when they cannot be written), a wrong argument on standard error (64).
/// Nullopt when the program is to run, with what the arguments ask of the run in `*line` when
/// given.
std::optional<int> AnswerCommandLine(const ProgramInfo& program, int argc, const char* const* argv,
                                     CommandLine* line = nullptr);

}  // namespace qav

#endif  // QAV_PROCESS_COMMAND_LINE_H_
