#include "process/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qav {
namespace {

constexpr ProgramInfo kProgram = {
    .name = "qavtest",
    .purpose = "Tests the command line.\n",
    .own_environment = "  PATH         searched\n",
    .own_exit_codes = "  65           refused\n",
};

TEST(ReadCommandLine, WhatTheArgumentsAskFor) {
  struct Case {
    std::vector<const char*> arguments;
    CommandLineAction action;
    std::string wrong;
  };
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
      {{"--", "--help"}, CommandLineAction::kUsageError, "--help"},
  };
  for (const Case& c : kCases) {
    std::string shown;
    for (const char* argument : c.arguments) shown += std::string("[") + argument + "]";
    SCOPED_TRACE(shown);
    CommandLine line = ReadCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.wrong_argument, c.wrong);
  }
}

constexpr ProgramOption kOptions[] = {
    {.name = "--again"},
    {.name = "--busy-wait", .value = "SECONDS"},
    {.name = "--dry-run", .only_looks = true},
};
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
    EXPECT_EQ(line.wrong_argument.empty() ? "" : line.wrong_argument + ": " + line.wrong_because,
              c.wrong);
    if (c.action != CommandLineAction::kUsageError) {
      EXPECT_EQ(line.options, c.options);
      EXPECT_EQ(line.only_looks, c.only_looks);
    }
  }
  EXPECT_EQ(ReadCommandLine(std::vector<const char*>{"--busy-wait=42"}, kOptions)
                .Number("--busy-wait", 600),
            42u);
  EXPECT_EQ(ReadCommandLine(std::vector<const char*>{}, kOptions).Number("--busy-wait", 600), 600u);
  // A program without options of its own takes none of another's.
  EXPECT_EQ(ReadCommandLine(std::vector<const char*>{"--again"}).action,
            CommandLineAction::kUsageError);
}

TEST(UsageText, NamesTheProgramsOwnOptions) {
  std::string usage = UsageText(kProgramWithOptions);
  EXPECT_EQ(usage.rfind("Usage: qavopt [--again] [--busy-wait=SECONDS] [--dry-run] "
                        "[--help | --version]\n\nTests the options.\n",
                        0),
            0u)
      << usage;
  EXPECT_NE(usage.find("\nOptions:\n  --again      once more\n"), std::string::npos) << usage;
  EXPECT_EQ(UsageText(kProgram).find("Options:"), std::string::npos);
  EXPECT_EQ(UsageErrorText(kProgramWithOptions, "--frob"),
            "qavopt: unknown argument \"--frob\" (see qavopt --help)\n");
  EXPECT_EQ(UsageErrorText(kProgramWithOptions, "--busy-wait=x\x1b", "it wants a number"),
            "qavopt: \"--busy-wait=x?\": it wants a number (see qavopt --help)\n");
}

TEST(UsageText, TellsWhatWhereHowAndWhereToReadMore) {
  std::string usage = UsageText(kProgram);
  EXPECT_EQ(usage.rfind("Usage: qavtest [--help | --version]\n\nTests the command line.\n", 0), 0u)
      << usage;
  for (const char* part :
       {"current directory", "QAV directory", "  PATH         searched\n", "QAV_DRIVE_X",
        "QAV_CHARSET", "TERM", "NO_COLOR", "  0 ", "DOS error", "  64 ", "  65           refused\n",
        "  75 ", "  255 ", "See man qavtest"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part << " in\n" << usage;
  }
  for (std::size_t start = 0, end; (end = usage.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
  }
}

TEST(VersionText, NamesTheProgramAndTheSuitesVersion) {
  std::string version = VersionText(kProgram);
  EXPECT_EQ(version.rfind("qavtest (QAV utility suite) 1.0", 0), 0u) << version;
  EXPECT_EQ(version.back(), '\n');
  EXPECT_EQ(version.find('\n'), version.size() - 1);
}

TEST(UsageErrorText, OneLineThatCannotActOnTheTerminal) {
  EXPECT_EQ(UsageErrorText(kProgram, "--frob"),
            "qavtest: unknown argument \"--frob\"; qavtest takes no arguments (see qavtest "
            "--help)\n");
  std::string text = UsageErrorText(kProgram, "\x1b]0;pwned\x07\nx");
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\x07'), std::string::npos);
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  EXPECT_NE(text.find("\"?]0;pwned??x\""), std::string::npos) << text;
}

}  // namespace
}  // namespace qav
