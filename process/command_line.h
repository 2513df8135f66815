#ifndef QAV_PROCESS_COMMAND_LINE_H_
#define QAV_PROCESS_COMMAND_LINE_H_

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qav {

/// The exit code of a wrong argument.
inline constexpr int kUsageErrorExit = 64;

/// An option a program takes besides -h, --help and --version.
struct ProgramOption {
  /// "--busy-wait".
  std::string_view name;
  /// "SECONDS" for an option given a whole number ("--busy-wait=SECONDS" or "--busy-wait
  /// SECONDS"); empty for one that stands alone.
  std::string_view value = {};
  /// The run only looks: the QAV directory is locked shared, beside other lookers but never
  /// beside a run that changes it, and nothing is drawn (what it reports goes to standard
  /// output as plain text).
  bool only_looks = false;
};

/// An exit code as the usage lists it: `lines` in the usage's two-column form, the first
/// starting with the code ("  65           ...\n"), or only the second column's lines when they
/// go on the suite's own entry for `code`.
struct ExitCodeLines {
  int code;
  std::string_view lines;
};

/// What a program says about itself in its usage text.
struct ProgramInfo {
  /// "qavmaint": the name every message of the program starts with.
  std::string_view name = {};
  /// What the program does: lines of at most 78 characters, each ending in "\n".
  std::string_view purpose = {};
  /// The program's own environment variables, as lines in the usage's two-column form
  /// ("  PATH         ...\n"); listed before the ones all programs share. May be empty.
  std::string_view own_environment = {};
  /// The program's own exit codes, listed in order among the ones all programs share.
  std::span<const ExitCodeLines> own_exit_codes = {};
  /// The program reads keys: with its output redirected it still draws on the sysop's terminal.
  bool reads_keys = false;
  /// The program writes the bulletins that QAV.CFG names: a root run also looks at who controls
  /// the directories on their paths.
  bool writes_bulletins = false;
  /// The options it takes besides --wait, -h, --help and --version, and what they do as lines
  /// in the usage's form ("  --again           ...\n").
  std::span<const ProgramOption> options = {};
  std::string_view own_options = {};
  /// The program only looks and prints plain lines: it takes no lock (so no --wait), draws no
  /// screen, and its usage lists only its own environment and exit codes beside the few every
  /// program has.
  bool takes_no_lock = false;
  /// A root run is left root: the program looks at who controls its inputs itself, and takes on
  /// that user itself, so that a set-up the rule refuses is reported instead of refused.
  bool judges_root_run_itself = false;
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
  /// Why it was not understood, as the rest of the usage error's line; empty for an argument
  /// that is no option of the program.
  std::string wrong_because;
  /// --wait[=SECONDS]: how long to wait for another run to let the QAV directory go; nullopt
  /// without it (a run in use stops at once).
  std::optional<int> wait_seconds;
  /// The program's options given, by name, each with its value (empty for one that stands
  /// alone); given twice, the last value holds.
  std::map<std::string, std::string, std::less<>> options;

  bool Has(std::string_view option) const { return options.contains(option); }
  /// The whole number given to `option`, or `otherwise` when it was not given.
  unsigned long Number(std::string_view option, unsigned long otherwise) const;
  /// Whether an option given asks the run only to look (ProgramOption::only_looks).
  bool only_looks = false;
};

/// What the arguments (without the program's own name) ask for: no arguments run the program;
/// --wait or --wait=SECONDS (0 to a year, digits only) runs it waiting for the lock; -h or
/// --help the usage, --version the version; the program's own options run it with them;
/// anything else, anywhere, is a usage error, as is an option missing its number or given one
/// it does not take. A "--" alone ends the options; nothing may follow it. Without `takes_wait`
/// (a program that takes no lock) --wait is no option either.
CommandLine ReadCommandLine(std::span<const char* const> arguments,
                            std::span<const ProgramOption> options = {}, bool takes_wait = true);

/// The usage: what the program does, where it works, its environment and exit codes, its
/// manual page.
std::string UsageText(const ProgramInfo& program);
/// "qavmaint (QAV utility suite) 1.1~git.N.gHASH": the name and this build's version.
std::string VersionText(const ProgramInfo& program);
/// The one line for a wrong argument; control characters in it are shown as "?".
/// `text` with every control character (but line ends, when kept) shown as '?': what came from
/// an argument, an answer file or a path must not move the cursor or retitle the terminal.
std::string Printable(std::string_view text, bool keep_line_ends = false);

std::string UsageErrorText(const ProgramInfo& program, std::string_view argument,
                           std::string_view because = {});

/// Answers the command line before anything else happens: the usage or the version on standard
/// output (exit 0; 74 when they cannot be written), a wrong argument on standard error (64).
/// Nullopt when the program is to run, with what was asked of it in `*line` when given.
std::optional<int> AnswerCommandLine(const ProgramInfo& program, int argc, const char* const* argv,
                                     CommandLine* line = nullptr);

}  // namespace qav

#endif  // QAV_PROCESS_COMMAND_LINE_H_
