/*
 * Feeds argument lists to the reader and checks the action, the refused argument and the values
 * that come back, then builds the usage, version and error texts from small program descriptions
 * and looks for exact pieces in them. Arguments go straight to the reader without a program name,
 * since it puts its own in front. The constants are shared by several tests, so a changed option,
 * exit code or text in one of them moves what those tests expect. No test depends on another
 * having run, because the reader restarts getopt_long on each call.
 */
#include "process/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qav {
namespace {

// 65 is a code of the program's own and brings its whole entry. 75 is a shared code, so its line
// has only the second column and must land under the suite's 75. That works because own codes are
// appended after the shared ones and the sort is stable.
constexpr ExitCodeLines kExitCodes[] = {{65, "  65           refused\n"},
                                        {75, "               also: held\n"}};

// Leaves options empty, which selects the longer wording of the usage error, the one that names
// --wait as the only argument.
constexpr ProgramInfo kProgram = {
    .name = "qavtest",
    .purpose = "Tests the command line.\n",
    .own_environment = "  PATH         searched\n",
    .own_exit_codes = kExitCodes,
};

// Reads with the defaults: no options of the program's own, and --wait allowed.
TEST(ReadCommandLine, WhatTheArgumentsAskFor) {
  struct Case {
    std::vector<const char*> arguments;
    CommandLineAction action;
    std::string wrong;
    // Seconds expected from --wait; nullopt means the option was not given, which differs from a
    // wait of 0.
    std::optional<int> wait = std::nullopt;
  };
  // The limit is 366 * 24 * 3600 = 31622400 seconds, so 31622401 is the first value refused.
  // "--wait" takes a value only after "=", so in "--wait 5" the 5 is left over as an argument that
  // is no option. "-help" reaches getopt_long as a run of short options starting with h, and is
  // refused because the text is not exactly "-h". Help wins over version in either order.
  const Case kCases[] = {
      {{}, CommandLineAction::kRun, ""},
      {{"-h"}, CommandLineAction::kHelp, ""},
      {{"--help"}, CommandLineAction::kHelp, ""},
      {{"--version"}, CommandLineAction::kVersion, ""},
      {{"--version", "--help"}, CommandLineAction::kHelp, ""},
      {{"--help", "--version"}, CommandLineAction::kHelp, ""},
      {{"--"}, CommandLineAction::kRun, ""},
      {{"--frobnicate"}, CommandLineAction::kUsageError, "--frobnicate"},
      {{"-help"}, CommandLineAction::kUsageError, "-help"},
      {{"GARAGE.DAT"}, CommandLineAction::kUsageError, "GARAGE.DAT"},
      {{""}, CommandLineAction::kUsageError, ""},
      {{"--help", "extra"}, CommandLineAction::kUsageError, "extra"},
      {{"GARAGE.DAT", "--frobnicate"}, CommandLineAction::kUsageError, "GARAGE.DAT"},
      {{"--", "--help"}, CommandLineAction::kUsageError, "--help"},
      {{"--wait"}, CommandLineAction::kRun, "", 600},
      {{"--wait=5"}, CommandLineAction::kRun, "", 5},
      {{"--wait=0"}, CommandLineAction::kRun, "", 0},
      {{"--wait=31622400"}, CommandLineAction::kRun, "", 31622400},
      {{"--wait=5", "--wait=7"}, CommandLineAction::kRun, "", 7},
      {{"--wait", "--"}, CommandLineAction::kRun, "", 600},
      {{"--wait=31622401"}, CommandLineAction::kUsageError, "--wait=31622401"},
      {{"--wait="}, CommandLineAction::kUsageError, "--wait="},
      {{"--wait=-1"}, CommandLineAction::kUsageError, "--wait=-1"},
      {{"--wait=5s"}, CommandLineAction::kUsageError, "--wait=5s"},
      {{"--wait", "5"}, CommandLineAction::kUsageError, "5"},
      {{"--waiting"}, CommandLineAction::kUsageError, "--waiting"},
      {{"--", "--wait"}, CommandLineAction::kUsageError, "--wait"},
  };
  for (const Case& c : kCases) {
    std::string shown;
    // The brackets keep an empty argument visible: {""} is traced as "[]", no arguments as
    // nothing.
    for (const char* argument : c.arguments) shown += std::string("[") + argument + "]";
    SCOPED_TRACE(shown);
    CommandLine line = ReadCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.wrong_argument, c.wrong);
    // A refusal is a fresh CommandLine that drops whatever was read before it, so the wait means
    // something only for a run.
    if (c.action == CommandLineAction::kRun) {
      EXPECT_EQ(line.wait_seconds, c.wait);
    }
  }
}

// The three kinds an option can be: standing alone, wanting a number, and turning the run into one
// that only looks. The reader finds an option again by its place in this list.
constexpr ProgramOption kOptions[] = {
    {.name = "--again"},
    {.name = "--busy-wait", .value = "SECONDS"},
    {.name = "--dry-run", .only_looks = true},
};
// The bracketed usage line is built from .options, while .own_options is printed as it stands.
// Nothing compares the two, so here only --again has a description.
constexpr ProgramInfo kProgramWithOptions = {
    .name = "qavopt",
    .purpose = "Tests the options.\n",
    .options = kOptions,
    .own_options = "  --again      once more\n",
};

TEST(ReadCommandLine, TheProgramsOwnOptions) {
  struct Case {
    std::vector<const char*> arguments;
    CommandLineAction action;
    std::string wrong;  // the argument not understood, and why
    std::map<std::string, std::string, std::less<>> options;
    bool only_looks = false;
  };
  // 1234567890 is refused for its length: ten digits, where nine are the most. "--busy-wait="
  // fails because an empty value holds no digits. "--agai" is a start that getopt_long would
  // accept as "--again", but the reader wants the whole name.
  const Case kCases[] = {
      {{"--again"}, CommandLineAction::kRun, "", {{"--again", ""}}},
      {{"--busy-wait=5"}, CommandLineAction::kRun, "", {{"--busy-wait", "5"}}},
      {{"--busy-wait", "0"}, CommandLineAction::kRun, "", {{"--busy-wait", "0"}}},
      {{"--busy-wait=1", "--busy-wait=2"}, CommandLineAction::kRun, "", {{"--busy-wait", "2"}}},
      {{"--dry-run", "--again"},
       CommandLineAction::kRun,
       "",
       {{"--dry-run", ""}, {"--again", ""}},
       true},
      {{"--again", "--help"}, CommandLineAction::kHelp, "", {{"--again", ""}}},
      {{"--busy-wait"},
       CommandLineAction::kUsageError,
       "--busy-wait: it wants a whole number of seconds",
       {}},
      {{"--busy-wait="},
       CommandLineAction::kUsageError,
       "--busy-wait=: it wants a whole number of seconds",
       {}},
      {{"--busy-wait=-1"},
       CommandLineAction::kUsageError,
       "--busy-wait=-1: it wants a whole number of seconds",
       {}},
      {{"--busy-wait=2s"},
       CommandLineAction::kUsageError,
       "--busy-wait=2s: it wants a whole number of seconds",
       {}},
      {{"--busy-wait=1234567890"},
       CommandLineAction::kUsageError,
       "--busy-wait=1234567890: it wants a whole number of seconds",
       {}},
      {{"--again=yes"}, CommandLineAction::kUsageError, "--again=yes: it takes no value", {}},
      {{"--agai"}, CommandLineAction::kUsageError, "--agai: ", {}},
      {{"--", "--again"}, CommandLineAction::kUsageError, "--again: ", {}},
  };
  for (const Case& c : kCases) {
    std::string shown;
    for (const char* argument : c.arguments) shown += std::string("[") + argument + "]";
    SCOPED_TRACE(shown);
    CommandLine line = ReadCommandLine(c.arguments, kOptions);
    EXPECT_EQ(line.action, c.action);
    // Argument and reason are joined by ": ", so a refusal without a reason ends in a bare ": ",
    // as in "--agai: ".
    EXPECT_EQ(line.wrong_argument.empty() ? "" : line.wrong_argument + ": " + line.wrong_because,
              c.wrong);
    if (c.action != CommandLineAction::kUsageError) {
      EXPECT_EQ(line.options, c.options);
      EXPECT_EQ(line.only_looks, c.only_looks);
    }
  }
  // The reader gets a view of the temporary vector, which lives until the end of the whole
  // expression, and the result keeps its own strings.
  EXPECT_EQ(ReadCommandLine(std::vector<const char*>{"--busy-wait=42"}, kOptions)
                .Number("--busy-wait", 600),
            42u);
  EXPECT_EQ(ReadCommandLine(std::vector<const char*>{}, kOptions).Number("--busy-wait", 600), 600u);
  // A program without options of its own takes none of another's.
  EXPECT_EQ(ReadCommandLine(std::vector<const char*>{"--again"}).action,
            CommandLineAction::kUsageError);
}

// "Usage: qavopt" is 13 characters, and the options through [--dry-run] bring the line to 76. The
// last part needs 26 more, which would make 102, over 80, so it moves to a new line indented by
// 14.
TEST(UsageText, NamesTheProgramsOwnOptions) {
  std::string usage = UsageText(kProgramWithOptions);
  // Too long for one line, the usage goes on under its first option.
  EXPECT_EQ(usage.rfind("Usage: qavopt [--wait[=SECONDS]] [--again] [--busy-wait=SECONDS] "
                        "[--dry-run]\n              [-h | --help | --version]\n\n"
                        "Tests the options.\n",
                        0),
            0u)
      << usage;
  // The program's own option lines come before the shared --wait entry.
  EXPECT_NE(usage.find("\nOptions:\n  --again      once more\n  --wait[=SECONDS]  "),
            std::string::npos)
      << usage;
  EXPECT_EQ(UsageText(kProgram).find("--again"), std::string::npos);
  EXPECT_EQ(UsageErrorText(kProgramWithOptions, "--frob"),
            "qavopt: unknown argument \"--frob\" (see qavopt --help)\n");
  // A given reason replaces "unknown argument", and the escape character in the argument comes out
  // as "?".
  EXPECT_EQ(UsageErrorText(kProgramWithOptions, "--busy-wait=x\x1b", "it wants a number"),
            "qavopt: \"--busy-wait=x?\": it wants a number (see qavopt --help)\n");
}

TEST(UsageText, TellsWhatWhereHowAndWhereToReadMore) {
  std::string usage = UsageText(kProgram);
  EXPECT_EQ(usage.rfind("Usage: qavtest [--wait[=SECONDS]] [-h | --help | --version]\n\n"
                        "Tests the command line.\n",
                        0),
            0u)
      << usage;
  for (const char* part :
       {"current directory", "QAV directory", "  --wait[=SECONDS]  ", "(600 if none is given)",
        "  PATH         searched\n", "QAV_NO_LOCK", "QAV_CHARSET", "TERM", "NO_COLOR", "  0 ",
        "DOS error", "152 for a FIFO", "  64 ", "  65           refused\n", "  74 ", "  75 ",
        "  77 ", "  255 ", "See man qavtest"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part << " in\n" << usage;
  }
  // Each usage line ends in "\n", so the loop measures the last one too.
  for (std::size_t start = 0, end; (end = usage.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
  }
}

// Every exit code once and in order, a program's own among the suite's: a line that goes on a
// shared code's entry stands right under it.
TEST(UsageText, ExitCodesOnceInOrder) {
  const std::string usage = UsageText(kProgram);
  // Cut to the exit codes, so that no line of the sections above can be counted as a code.
  const std::string codes = usage.substr(usage.find("Exit codes:\n"));
  std::vector<int> listed;
  for (std::size_t start = 0, end; (end = codes.find('\n', start)) != std::string::npos;
       start = end + 1) {
    // An entry has its code right after two spaces; a line that goes on an entry has a third space
    // there and is skipped. Three characters hold the longest code, and stoi stops at the first
    // non-digit: "2 t" gives 2, and "  129 131 143" counts once, as 129.
    if (codes.compare(start, 2, "  ") == 0 &&
        std::isdigit(static_cast<unsigned char>(codes[start + 2])))
      listed.push_back(std::stoi(codes.substr(start + 2, 3)));
  }
  EXPECT_EQ(listed, (std::vector<int>{0, 2, 64, 65, 70, 74, 75, 77, 129, 255})) << codes;
  // Pins the order inside 75: the suite's text first, then the program's line, then 77.
  EXPECT_NE(codes.find("or no lock could be had\n               also: held\n  77 "),
            std::string::npos)
      << codes;
}

// Only the variables a program reads are listed, and the end of keys from a pipe only where
// keys are read.
TEST(UsageText, ListsOnlyWhatTheProgramReads) {
  struct Case {
    ProgramInfo program;
    // Whether the usage must name QAV_DRIVE_X.
    bool drives;
    const char* break_line;
  };
  const Case kCases[] = {
      {{.name = "qavnight"}, false, "  255          Ctrl-C\n"},
      {{.name = "qavkeys", .own_environment = "  QAV_DRIVE_X  drives\n", .reads_keys = true},
       true,
       "  255          Ctrl-C, or keys from a pipe or a file that ended too soon\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program.name);
    std::string usage = UsageText(c.program);
    EXPECT_EQ(usage.find("QAV_DRIVE_X") != std::string::npos, c.drives) << usage;
    EXPECT_EQ(usage.find("PATH"), std::string::npos) << usage;
    EXPECT_NE(usage.find(c.break_line), std::string::npos) << usage;
    // First and last match being the same means one entry for 255; the check above has already
    // shown that there is one.
    EXPECT_EQ(usage.find("  255 "), usage.rfind("  255 ")) << usage;
  }
}

// A program that takes no lock has no --wait to give, and its usage lists none of what only
// the programs that lock and draw share.
TEST(UsageText, AProgramWithoutALockTakesNoWait) {
  // Static because the constexpr kLooker holds views of both arrays, and a constant expression can
  // point only to objects with static storage.
  static constexpr ProgramOption kQuiet[] = {{.name = "--quiet"}};
  static constexpr ExitCodeLines kWarnings[] = {{1, "  1            warnings\n"}};
  constexpr ProgramInfo kLooker = {.name = "qavlook",
                                   .own_exit_codes = kWarnings,
                                   .options = kQuiet,
                                   .takes_no_lock = true};
  const std::string usage = UsageText(kLooker);
  EXPECT_EQ(usage.rfind("Usage: qavlook [--quiet] [-h | --help | --version]\n", 0), 0u) << usage;
  // "\n  TERM " is matched with its line start and spaces because SIGTERM still stands in the exit
  // codes of a program without a lock.
  for (const char* part : {"--wait", "QAV_NO_LOCK", "\n  TERM ", "  75 ", "  77 ", "  255 "})
    EXPECT_EQ(usage.find(part), std::string::npos) << part << " in\n" << usage;
  for (const char* part : {"  1            warnings\n", "  64 ", "  70 ", "  74 "})
    EXPECT_NE(usage.find(part), std::string::npos) << part << " in\n" << usage;
  const char* const kWait[] = {"--wait"};
  EXPECT_EQ(ReadCommandLine(kWait, kQuiet, /*takes_wait=*/false).action,
            CommandLineAction::kUsageError);
  // The same arguments run when the wait is allowed, so the refusal above comes from takes_wait
  // alone.
  EXPECT_EQ(ReadCommandLine(kWait, kQuiet).action, CommandLineAction::kRun);
}

TEST(VersionText, NamesTheProgramAndTheSuitesVersion) {
  std::string version = VersionText(kProgram);
  // Only the start is compared, so a build may add to the project version.
  EXPECT_EQ(version.rfind("qavtest (QAV utility suite) " QAV_PROJECT_VERSION, 0), 0u) << version;
  EXPECT_EQ(version.back(), '\n');
  EXPECT_EQ(version.find('\n'), version.size() - 1);
}

TEST(UsageErrorText, OneLineThatCannotActOnTheTerminal) {
  EXPECT_EQ(UsageErrorText(kProgram, "--frob"),
            "qavtest: unknown argument \"--frob\"; qavtest takes no arguments but "
            "--wait[=SECONDS] (see qavtest --help)\n");
  // Escape, bell and line end are three control characters, and each becomes one "?": the first
  // before "]0;", the other two between "pwned" and "x". The only line end left is the message's
  // own.
  std::string text = UsageErrorText(kProgram, "\x1b]0;pwned\x07\nx");
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  EXPECT_NE(text.find("\"?]0;pwned??x\""), std::string::npos) << text;
}

}  // namespace
}  // namespace qav
