#include "process/command_line.h"

#include <unistd.h>

#include "files/write_all.h"
#include "process/suite_version.h"

namespace qav {

namespace {

// Usage and version that cannot be written (a closed or full output) must not look like success.
constexpr int kOutputErrorExit = 74;

constexpr std::string_view kSharedEnvironment =
    "  QAV_DRIVE_X  the Linux directory of DOS drive X, e.g. QAV_DRIVE_C=/srv/dos/c\n"
    "  QAV_CHARSET  cp437: send the screen to the terminal as raw code page 437 bytes\n"
    "  TERM         unset, dumb or unknown: draw nothing, print the final screen\n"
    "  NO_COLOR     set and not empty: draw the screen without colours\n";

constexpr std::string_view kSharedExitCodesBefore =
    "  0            a complete run\n"
    "  2 to 162     a DOS error code: the run-time error is on standard output, its\n"
    "               cause in plain words on standard error\n"
    "  64           a wrong argument\n";

constexpr std::string_view kSharedExitCodesAfter =
    "  70           a fault of the program itself, named on standard error\n"
    "  75           another program of the suite is running in this directory\n"
    "  77           run by root, it could not take on the QAV directory's owner\n"
    "  255          Ctrl-C\n"
    "  129 131 143  ended by SIGHUP, SIGQUIT or SIGTERM\n";

// A whole number of seconds, as a sysop types it: digits only, and not past a day's worth of
// nines, so no wait overflows.
constexpr std::size_t kMostDigits = 9;

bool IsHelp(std::string_view argument) { return argument == "-h" || argument == "--help"; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

bool IsWholeNumber(std::string_view text) {
  if (text.empty() || text.size() > kMostDigits) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

const ProgramOption* FindOption(std::span<const ProgramOption> options, std::string_view name) {
  for (const ProgramOption& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

CommandLine UsageError(std::string_view argument, std::string because = {}) {
  CommandLine line;
  line.action = CommandLineAction::kUsageError;
  line.wrong_argument = std::string(argument);
  line.wrong_because = std::move(because);
  return line;
}

}  // namespace

unsigned long CommandLine::Number(std::string_view option, unsigned long otherwise) const {
  auto found = options.find(option);
  return found == options.end() ? otherwise : std::stoul(found->second);
}

CommandLine ReadCommandLine(std::span<const char* const> arguments,
                            std::span<const ProgramOption> options) {
  CommandLine line;
  bool options_ended = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    std::string_view text = arguments[at];
    std::string_view name = text.substr(0, text.find('='));
    const ProgramOption* option = options_ended ? nullptr : FindOption(options, name);
    if (!options_ended && text == "--") {
      options_ended = true;
    } else if (!options_ended && IsHelp(text)) {
      line.action = CommandLineAction::kHelp;
    } else if (!options_ended && text == "--version") {
      if (line.action != CommandLineAction::kHelp) line.action = CommandLineAction::kVersion;
    } else if (option == nullptr) {
      return UsageError(text);
    } else if (option->value.empty()) {
      if (name.size() != text.size()) return UsageError(text, "it takes no value");
      line.options[std::string(name)] = "";
    } else {
      std::string_view value;
      if (name.size() < text.size()) {
        value = text.substr(name.size() + 1);
      } else if (at + 1 < arguments.size()) {
        value = arguments[++at];
      }
      if (!IsWholeNumber(value))
        return UsageError(text, "it wants a whole number of " + Lower(option->value));
      line.options[std::string(name)] = std::string(value);
    }
    if (option != nullptr && option->only_looks) line.only_looks = true;
  }
  return line;
}

std::string UsageText(const ProgramInfo& program) {
  std::string name(program.name);
  std::string text = "Usage: " + name;
  for (const ProgramOption& option : program.options) {
    text += " [" + std::string(option.name);
    if (!option.value.empty()) text += "=" + std::string(option.value);
    text += "]";
  }
  text += " [--help | --version]\n\n";
  text += program.purpose;
  text +=
      "\nIt works on the door's files in the current directory, so run it in the\n"
      "QAV directory. In a terminal it draws its screen; otherwise it prints the\n"
      "final screen once, as plain text, at the end.\n";
  if (!program.own_options.empty()) {
    text += "\nOptions:\n";
    text += program.own_options;
  }
  text += "\nEnvironment:\n";
  text += program.own_environment;
  text += kSharedEnvironment;
  text += "\nExit codes:\n";
  text += kSharedExitCodesBefore;
  text += program.own_exit_codes;
  text += kSharedExitCodesAfter;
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
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return shown;
}

std::string UsageErrorText(const ProgramInfo& program, std::string_view argument,
                           std::string_view because) {
  std::string shown = Printable(argument);
  std::string name(program.name);
  std::string see = "(see " + name + " --help)\n";
  if (!because.empty()) return name + ": \"" + shown + "\": " + Printable(because) + " " + see;
  if (!program.options.empty()) return name + ": unknown argument \"" + shown + "\" " + see;
  return name + ": unknown argument \"" + shown + "\"; " + name + " takes no arguments " + see;
}

std::optional<int> AnswerCommandLine(const ProgramInfo& program, int argc, const char* const* argv,
                                     CommandLine* asked) {
  std::span<const char* const> arguments(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  if (!arguments.empty()) arguments = arguments.subspan(1);
  CommandLine line = ReadCommandLine(arguments, program.options);
  if (asked != nullptr) *asked = line;
  switch (line.action) {
    case CommandLineAction::kRun:
      return std::nullopt;
    case CommandLineAction::kHelp:
      return WriteAll(STDOUT_FILENO, UsageText(program)) == 0 ? 0 : kOutputErrorExit;
    case CommandLineAction::kVersion:
      return WriteAll(STDOUT_FILENO, VersionText(program)) == 0 ? 0 : kOutputErrorExit;
    case CommandLineAction::kUsageError:
      WriteAll(STDERR_FILENO, UsageErrorText(program, line.wrong_argument, line.wrong_because));
      return kUsageErrorExit;
  }
  return kUsageErrorExit;
}

}  // namespace qav
