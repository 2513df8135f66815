#include "process/command_line.h"

#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "files/write_all.h"
#include "process/suite_version.h"

namespace qav {

namespace {

// Usage and version that cannot be written (a closed or full output) must not look like success.
constexpr int kOutputErrorExit = 74;

constexpr std::string_view kWaitUsage =
    "  --wait[=SECONDS]  when another run of the suite is at work in this directory,\n"
    "                    wait up to SECONDS (600 if none is given) for it to end\n"
    "                    instead of stopping at once with 75\n";
constexpr std::string_view kOptions =
    "  -h, --help        this text\n"
    "  --version         the program's name and the suite's version\n";

constexpr std::string_view kSharedEnvironment =
    "  QAV_NO_LOCK  1: run without the lock that keeps a second run out\n"
    "  QAV_CHARSET  cp437: send the screen to the terminal as raw code page 437 bytes\n"
    "  TERM         unset, dumb or unknown: draw nothing, print the final screen\n"
    "  NO_COLOR     set and not empty: draw the screen without colours\n";

constexpr ExitCodeLines kSharedExitCodes[] = {
    {0, "  0            a complete run\n"},
    {2,
     "  2 to 162     a DOS error code: the run-time error is on standard output, its\n"
     "               cause in plain words on standard error; 5 also for a link that\n"
     "               another user controls, 152 for a FIFO that nothing reads\n"},
    {64, "  64           a wrong argument\n"},
    {70, "  70           a fault of the program itself, named on standard error\n"},
    {74, "  74           the usage or the version could not be written\n"},
    {75,
     "  75           another program of the suite is at work in this directory (with\n"
     "               --wait: still, when the wait ended), or no lock could be had\n"},
    {77,
     "  77           run by root where several users control the door's files or\n"
     "               the one who does cannot be taken on; a lock file of another user\n"},
    {129, "  129 131 143  ended by SIGHUP, SIGQUIT or SIGTERM\n"},
};

// A program that reads keys from a pipe or a file takes the end of that input as Ctrl-C.
constexpr ExitCodeLines kBreakExit = {255, "  255          Ctrl-C\n"};
constexpr ExitCodeLines kBreakOrInputEndedExit = {
    255, "  255          Ctrl-C, or keys from a pipe or a file that ended too soon\n"};

// A program that only looks takes no lock and draws no screen: no 75, 77 or Ctrl-C of its own.
constexpr ExitCodeLines kLookersExitCodes[] = {
    {64, "  64           a wrong argument\n"},
    {70, "  70           a fault of the program itself, named on standard error\n"},
    {74, "  74           the usage or the version could not be written\n"},
    {129, "  129 131 143  ended by SIGHUP, SIGQUIT or SIGTERM\n"},
};

// Every exit code once, in order: a program's own lines for a shared code go on under it.
std::string ExitCodesText(const ProgramInfo& program) {
  std::vector<ExitCodeLines> all;
  if (program.takes_no_lock) {
    all.assign(std::begin(kLookersExitCodes), std::end(kLookersExitCodes));
  } else {
    all.assign(std::begin(kSharedExitCodes), std::end(kSharedExitCodes));
    all.push_back(program.reads_keys ? kBreakOrInputEndedExit : kBreakExit);
  }
  all.insert(all.end(), program.own_exit_codes.begin(), program.own_exit_codes.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const ExitCodeLines& a, const ExitCodeLines& b) { return a.code < b.code; });
  std::string text;
  for (const ExitCodeLines& code : all) text += code.lines;
  return text;
}

// What a program that only looks, lock or no lock, shares with the others.

// The most digits of a program option's number, so no wait overflows.
constexpr std::size_t kMostDigits = 9;

// A whole number as a sysop types it: digits only, nothing before or after them.
std::optional<unsigned long> WholeNumber(std::string_view text) {
  unsigned long value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The seconds of "--wait=SECONDS": at most a year; nullopt for anything else.
std::optional<int> WaitSeconds(std::string_view text) {
  std::optional<unsigned long> seconds = WholeNumber(text);
  if (!seconds || *seconds > static_cast<unsigned long>(kLongestWaitSeconds)) return std::nullopt;
  return static_cast<int>(*seconds);
}

// The usage or the version on standard output. One that cannot be written (a full disk, a
// closed pipe) is said on standard error, or a script reading it would take silence for it.
int WriteAnswer(const ProgramInfo& program, std::string_view what, const std::string& text) {
  signal(SIGPIPE, SIG_IGN);  // a closed pipe is a failed write, not the end of the program
  int error = WriteAll(STDOUT_FILENO, text);
  if (error == 0) return 0;
  std::string line = std::string(program.name) + ": cannot write the " + std::string(what) +
                     " to standard output: " + std::strerror(error) + "\n";
  // The result is dropped: if standard error fails too, only the exit code is left to tell of it.
  WriteAll(STDERR_FILENO, line);
  return kOutputErrorExit;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

bool IsWholeNumber(std::string_view text) {
  return text.size() <= kMostDigits && WholeNumber(text).has_value();
}

// The pointer leads into the caller's table and is good only as long as that table lives.
const ProgramOption* FindOption(std::span<const ProgramOption> options, std::string_view name) {
  for (const ProgramOption& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Starts from a fresh CommandLine, so a wrong argument discards all that was read before it, even
// a --help.
CommandLine UsageError(std::string_view argument, std::string because = {}) {
  CommandLine line;
  line.action = CommandLineAction::kUsageError;
  line.wrong_argument = std::string(argument);
  line.wrong_because = std::move(because);
  return line;
}

// What getopt_long gives back for the options every program takes; a program's own option
// gives kOwnOption plus its place in the program's list.
constexpr int kHelpOption = 'h';
constexpr int kVersionOption = 256;
constexpr int kWaitOption = 257;
constexpr int kOwnOption = 258;

// getopt_long's table of long options, the names without their "--".
class LongOptions {
 public:
  LongOptions(std::span<const ProgramOption> options, bool takes_wait) {
    names_.reserve(options.size());
    for (const ProgramOption& option : options) names_.emplace_back(option.name.substr(2));
    table_ = {{"help", no_argument, nullptr, kHelpOption},
              {"version", no_argument, nullptr, kVersionOption}};
    if (takes_wait) table_.push_back({"wait", optional_argument, nullptr, kWaitOption});
    for (std::size_t i = 0; i < options.size(); ++i) {
      table_.push_back({names_[i].c_str(),
                        options[i].value.empty() ? no_argument : required_argument, nullptr,
                        kOwnOption + static_cast<int>(i)});
    }
    table_.push_back({});
  }
  const option* table() const { return table_.data(); }
  /// The option getopt_long found as `argument` by the whole of its name, not a start of it.
  bool NamedWhole(std::string_view argument, int index) const {
    std::string_view name = argument.substr(0, argument.find('='));
    return name.starts_with("--") && name.substr(2) == table_[static_cast<std::size_t>(index)].name;
  }

 private:
  std::vector<std::string> names_;
  std::vector<option> table_;
};

// Puts the argument `text`, taken by getopt_long as the option `found` with its `value` (or
// null), into `line`; the refusal when the value is not one the option takes.
std::optional<CommandLine> TakeOption(std::span<const ProgramOption> options, int found,
                                      std::string_view text, const char* value, CommandLine& line) {
  if (found == kHelpOption) {
    line.action = CommandLineAction::kHelp;
  } else if (found == kVersionOption) {
    if (line.action != CommandLineAction::kHelp) line.action = CommandLineAction::kVersion;
  } else if (found == kWaitOption) {
    line.wait_seconds = value == nullptr ? kDefaultWaitSeconds : WaitSeconds(value);
    if (!line.wait_seconds) return UsageError(text);
  } else {
    const ProgramOption& option = options[static_cast<std::size_t>(found - kOwnOption)];
    if (value != nullptr && !IsWholeNumber(value))
      return UsageError(text, "it wants a whole number of " + Lower(option.value));
    line.options[std::string(option.name)] = value != nullptr ? value : "";
    if (option.only_looks) line.only_looks = true;
  }
  return std::nullopt;
}

// Why getopt_long did not take `text`: an option of the program given a value it takes none of,
// or no option of the program at all.
CommandLine Refused(std::span<const ProgramOption> options, std::string_view text, int found) {
  std::string_view name = text.substr(0, text.find('='));
  const ProgramOption* option = FindOption(options, name);
  if (found == ':' && option != nullptr)
    return UsageError(text, "it wants a whole number of " + Lower(option->value));
  if (option != nullptr && option->value.empty() && name.size() < text.size())
    return UsageError(text, "it takes no value");
  return UsageError(text);
}

}  // namespace

unsigned long CommandLine::Number(std::string_view option, unsigned long otherwise) const {
  auto found = options.find(option);
  if (found == options.end()) return otherwise;
  return WholeNumber(found->second).value_or(otherwise);  // read as a whole number already
}

CommandLine ReadCommandLine(std::span<const char* const> arguments,
                            std::span<const ProgramOption> options, bool takes_wait) {
  // As main gets them, the program's name first. "+" stops at the first argument that is no
  // option, which is refused, as is anything after "--"; ":" keeps getopt_long quiet, the
  // refusal being ours to word, and tells a missing number from an unknown option.
  std::vector<char*> argv = {const_cast<char*>("qav")};
  for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
  argv.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size()) + 1;
  const LongOptions long_options(options, takes_wait);
  CommandLine line;
  optind = 0;  // getopt_long starts afresh, whatever read arguments before
  for (;;) {
    const int at = std::max(optind, 1);
    int index = -1;
    const int found = getopt_long(argc, argv.data(), "+:h", long_options.table(), &index);
    if (found == -1) break;
    const std::string_view text = argv[static_cast<std::size_t>(at)];
    if (found == '?' || found == ':') return Refused(options, text, found);
    // getopt_long also takes the start of a long name ("--agai") and short options run
    // together ("-help"): typing slips, refused.
    if (index >= 0 ? !long_options.NamedWhole(text, index) : text != "-h") return UsageError(text);
    if (std::optional<CommandLine> refused = TakeOption(options, found, text, optarg, line))
      return *refused;
  }
  if (optind < argc) return UsageError(argv[static_cast<std::size_t>(optind)]);
  return line;
}

std::string UsageText(const ProgramInfo& program) {
  std::string name(program.name);
  std::vector<std::string> parts;
  if (!program.takes_no_lock) parts.push_back("[--wait[=SECONDS]]");
  for (const ProgramOption& option : program.options) {
    std::string part = "[" + std::string(option.name);
    if (!option.value.empty()) part += "=" + std::string(option.value);
    parts.push_back(part + "]");
  }
  parts.push_back("[-h | --help | --version]");
  // The usage keeps to 80 columns, going on under the first option.
  std::string text = "Usage: " + name;
  const std::size_t indent = text.size() + 1;
  std::size_t line_start = 0;
  for (const std::string& part : parts) {
    if (text.size() - line_start + 1 + part.size() > 80) {
      text += "\n";
      line_start = text.size();
      text += std::string(indent - 1, ' ');
    }
    text += " " + part;
  }
  text += "\n\n";
  text += program.purpose;
  text += program.takes_no_lock
              ? "\nIt looks at the door's files in the current directory, so run it in the\n"
                "QAV directory. It prints plain lines, for a terminal as for a pipe.\n"
              : "\nIt works on the door's files in the current directory, so run it in the\n"
                "QAV directory. In a terminal it draws its screen; otherwise it prints the\n"
                "final screen once, as plain text, at the end.\n";
  text += "\nOptions:\n";
  text += program.own_options;
  if (!program.takes_no_lock) text += kWaitUsage;
  text += kOptions;
  text += "\nEnvironment:\n";
  text += program.own_environment;
  if (!program.takes_no_lock) text += kSharedEnvironment;
  text += "\nExit codes:\n";
  text += ExitCodesText(program);
  text += "\nSee man " + name + " for the whole story.\n";
  return text;
}

std::string VersionText(const ProgramInfo& program) {
  return std::string(program.name) + " (QAV utility suite) " + kSuiteVersion + "\n";
}

std::string Printable(std::string_view text, bool keep_line_ends) {
  std::string shown(text);
  for (char& c : shown) {
    if (c == '\n' && keep_line_ends) continue;
    // Control bytes such as ESC become question marks, so an echoed argument can't steer the
    // terminal. Without the cast, where char is signed, bytes from 128 up would count as below 32
    // and UTF-8 letters would be lost.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return shown;
}

std::string UsageErrorText(const ProgramInfo& program, std::string_view argument,
                           std::string_view because) {
  std::string shown = Printable(argument);
  std::string name(program.name);
  std::string see = "(see " + name + " --help)\n";
  // A reason means the option is known but its value is wrong; without one the argument itself is
  // unknown.
  if (!because.empty()) return name + ": \"" + shown + "\": " + Printable(because) + " " + see;
  if (!program.options.empty()) return name + ": unknown argument \"" + shown + "\" " + see;
  return name + ": unknown argument \"" + shown + "\"; " + name +
         " takes no arguments but --wait[=SECONDS] " + see;
}

std::optional<int> AnswerCommandLine(const ProgramInfo& program, int argc, const char* const* argv,
                                     CommandLine* asked) {
  std::span<const char* const> arguments(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  if (!arguments.empty()) arguments = arguments.subspan(1);
  CommandLine line = ReadCommandLine(arguments, program.options, !program.takes_no_lock);
  if (asked != nullptr) *asked = line;
  switch (line.action) {
    case CommandLineAction::kRun:
      return std::nullopt;
    case CommandLineAction::kHelp:
      return WriteAnswer(program, "usage", UsageText(program));
    case CommandLineAction::kVersion:
      return WriteAnswer(program, "version", VersionText(program));
    case CommandLineAction::kUsageError:
      WriteAll(STDERR_FILENO, UsageErrorText(program, line.wrong_argument, line.wrong_because));
      return kUsageErrorExit;
  }
  return kUsageErrorExit;
}

}  // namespace qav
