// The four programs as Linux commands, end to end: their arguments, the plain-language line
// on standard error, the terminal types and colours they honour, and a scripted set-up that
// does not wait for anyone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/category.h"
#include "data/records.h"
#include "testing/test_support.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

const char kAnswers[] =
    "sub/\nWC\nC:\\WC30\\WCWORK\\NODE1\\\nTHE AD LOFT\nPAT SYSOP\n19200\n"
    "C:\\WC30\\BULL\\BULL99.SCR\n0\n";

std::string Ad(std::int16_t days) {
  AdRecord ad;
  ad.bytes.fill('a');
  ad.SetDaysLeft(days);
  return std::string(reinterpret_cast<const char*>(ad.bytes.data()), ad.kSize);
}

// A QAV directory that every program would change if it ran: ads a night would age, and no
// MESSAGES.DAT, which qavcfg would make. Every file is dated long ago.
void WriteQavDirectory() {
  for (const Category& category : kCategoryTable) {
    WriteFileBytes(std::string(category.AdFileName), Ad(5));
  }
  WriteFileBytes("STATS.DAT", std::string("\0\0\x10\0\0\0", 6));
  WriteFileBytes("QAV.CFG", "WC\r\n\r\nX\r\nY\r\n0\r\nCOLOR.ANS\r\n0\r\n");
  for (const auto& entry : fs::directory_iterator(".")) {
    fs::last_write_time(entry.path(), fs::file_time_type{} + std::chrono::hours(1000));
  }
}

struct Seen {
  std::string bytes;
  fs::file_time_type time;
  bool operator==(const Seen&) const = default;
};

std::map<std::string, Seen> DirectoryNow() {
  std::map<std::string, Seen> now;
  for (const auto& entry : fs::directory_iterator(".")) {
    now[entry.path().filename().string()] = {ReadFileBytes(entry.path()),
                                             fs::last_write_time(entry.path())};
  }
  return now;
}

// Each argument is answered before the program touches a file: nothing made, changed or dated.
TEST(CommandLine, ArgumentsAreAnsweredBeforeAnyFileIsTouched) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;  // what standard output starts with ("" for nothing)
    bool error_line;  // one line on standard error
  };
  const Case kCases[] = {
      {{"--help"}, 0, "$U", false},
      {{"-h"}, 0, "$U", false},
      {{"--version"}, 0, "$P (QAV utility suite) " QAV_PROJECT_VERSION, false},
      {{"--frobnicate"}, 64, "", true},
      {{"GARAGE.DAT"}, 64, "", true},
      {{"--help", "extra"}, 64, "", true},
      {{"--wait=soon"}, 64, "", true},
  };
  // Each usage's first line: the night's own options come before help and version, which go
  // on the next line; the look takes no lock, so no --wait.
  const std::map<std::string, std::string> kUsage = {
      {"qavcfg", "Usage: qavcfg [--wait[=SECONDS]] [-h | --help | --version]\n"},
      {"qavbull", "Usage: qavbull [--wait[=SECONDS]] [-h | --help | --version]\n"},
      {"qavmaint",
       "Usage: qavmaint [--wait[=SECONDS]] [--again] [--busy-wait=SECONDS] "
       "[--dry-run]\n" +
           std::string(15, ' ') + " [-h | --help | --version]\n"},
      {"qavcheck", "Usage: qavcheck [--quiet] [--verbose] [-h | --help | --version]\n"},
  };
  for (const auto& [program, usage] : kUsage) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(program + " " + c.args.front());
      ScopedTempDir dir;
      WriteQavDirectory();
      const std::map<std::string, Seen> before = DirectoryNow();
      PipeRun run = RunWithPipes(program, dir.path().string(), "", {}, c.args);
      EXPECT_EQ(run.exit_code, c.code);
      std::string out = c.out;
      if (std::size_t at = out.find("$P"); at != std::string::npos) out.replace(at, 2, program);
      if (out == "$U") out = usage;
      EXPECT_EQ(run.output.rfind(out, 0), 0u) << run.output;
      if (out.empty()) {
        EXPECT_EQ(run.output, "");
      }
      if (c.code == 0 && c.args.front() == "--help") {
        EXPECT_NE(run.output.find(std::string("man ") + program), std::string::npos) << run.output;
      }
      if (c.error_line) {
        EXPECT_EQ(run.error.rfind(std::string(program) + ": unknown argument \"", 0), 0u)
            << run.error;
        EXPECT_EQ(run.error.find('\n'), run.error.size() - 1) << run.error;
      } else {
        EXPECT_EQ(run.error, "");
      }
      EXPECT_TRUE(DirectoryNow() == before);
    }
  }
}

// Each program's usage lists the variables it reads and no other, and the exit codes a sysop's
// script may meet.
TEST(CommandLine, UsageListsWhatEachProgramReads) {
  struct Case {
    const char* program;
    std::vector<std::string> listed;
    std::vector<std::string> not_listed;
    bool draws = true;  // a program with a screen and the lock
  };
  const std::vector<std::string> kShared = {"\n  QAV_CHARSET ", "\n  TERM ", "\n  NO_COLOR ",
                                            "\n  75 "};
  const Case kCases[] = {
      {"qavcfg",
       {"\n  PATH ", "\n  QAV_DRIVE_X ", "\n  255          Ctrl-C, or keys from a pipe"},
       {}},
      {"qavbull", {"\n  QAV_DRIVE_X ", "\n  255          Ctrl-C\n"}, {"\n  PATH "}},
      {"qavmaint", {"\n  255          Ctrl-C\n"}, {"\n  PATH ", "QAV_DRIVE"}},
      {"qavcheck",
       {"\n  QAV_DRIVE_X ", "\n  1            warnings only\n", "\n  2            a problem\n"},
       {"\n  PATH ", "--wait", "\n  255 ", "\n  5 "},
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program);
    ScopedTempDir dir;
    PipeRun run = RunWithPipes(c.program, dir.path().string(), "", {}, {"--help"});
    ASSERT_EQ(run.exit_code, 0);
    std::vector<std::string> listed = c.listed, not_listed = c.not_listed;
    std::vector<std::string>& shared = c.draws ? listed : not_listed;
    shared.insert(shared.end(), kShared.begin(), kShared.end());
    listed.push_back("\n  74 ");
    for (const std::string& part : listed) {
      EXPECT_NE(run.output.find(part), std::string::npos) << part << " in\n" << run.output;
    }
    for (const std::string& part : not_listed) {
      EXPECT_EQ(run.output.find(part), std::string::npos) << part << " in\n" << run.output;
    }
  }
}

struct HelpRun {
  int code;
  std::string error;
};

// `program --help` with its standard output on `out`, and SIGPIPE as a shell leaves it.
HelpRun HelpInto(const std::string& program, int out) {
  std::string path = BinPath(program);
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) return {-1, "pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(out, STDOUT_FILENO);
    dup2(errors[1], STDERR_FILENO);
    execl(path.c_str(), path.c_str(), "--help", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(errors[1]);
  HelpRun run{-1, ""};
  char buffer[512];
  for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    run.error.append(buffer, static_cast<std::size_t>(n));
  }
  close(errors[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// A usage that cannot be written is a failure a script can see: 74 and a line saying so, for
// a full disk and for a reader that has gone (where SIGPIPE would end the program silently).
TEST(CommandLine, UsageThatCannotBeWrittenGives74AndALine) {
  for (const char* program : {"qavcfg", "qavbull", "qavmaint", "qavcheck"}) {
    SCOPED_TRACE(program);
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    HelpRun into_full = HelpInto(program, full);
    close(full);
    EXPECT_EQ(into_full.code, 74);
    EXPECT_EQ(into_full.error, std::string(program) +
                                   ": cannot write the usage to standard output: No space left "
                                   "on device\n");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);  // nobody reads
    HelpRun into_closed_pipe = HelpInto(program, ends[1]);
    close(ends[1]);
    EXPECT_EQ(into_closed_pipe.code, 74);
    EXPECT_EQ(into_closed_pipe.error,
              std::string(program) + ": cannot write the usage to standard output: Broken pipe\n");
  }
}

// The cause of a run-time error in plain words, beside the message on standard output.
TEST(CommandLine, RunTimeErrorToldOnStandardError) {
  struct Case {
    const char* name;
    const char* program;
    void (*prepare)();
    std::string input;
    int code;
    std::string error;  // "$D" stands for the QAV directory, "$U" for the user running it
  };
  const Case kCases[] = {
      {"a missing file in a directory of nothing", "qavmaint", [] {}, "", 2,
       "qavmaint: cannot open $D/COMMLST.DAT: No such file or directory (DOS error 2)\n"
       "qavmaint: $D holds none of the door's files; run qavmaint in the QAV directory\n"},
      {"a read-only ad file", "qavmaint",
       [] {
         WriteQavDirectory();
         MakeReadOnly("COMMLST.DAT");
       },
       "", 5,
       "qavmaint: cannot open $D/COMMLST.DAT: the file is read-only (no owner-write "
       "permission) (owned by $U; this run is $U) (DOS error 5)\n"},
      {"a missing directory for QAV.CFG", "qavcfg", [] {},
       std::string("NOPE/\n") + (std::strchr(kAnswers, '\n') + 1), 3,
       "qavcfg: cannot create $D/NOPE/QAV.CFG: No such file or directory (DOS error 3)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    c.prepare();
    const std::string here = fs::canonical(dir.path()).string();
    PipeRun run = RunWithPipes(c.program, here, c.input, {"PATH="});
    EXPECT_EQ(run.exit_code, c.code);
    char message[32];
    std::snprintf(message, sizeof message, "Runtime error %03d at ", c.code);
    EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
    std::string error = c.error;
    for (std::size_t at; (at = error.find("$D")) != std::string::npos;) error.replace(at, 2, here);
    for (std::size_t at; (at = error.find("$U")) != std::string::npos;) {
      error.replace(at, 2, getpwuid(geteuid())->pw_name);
    }
    EXPECT_EQ(run.error, error);
  }
}

// The SGR parameters of every colour or attribute sequence in `output`.
std::vector<std::string> AttributeSequences(const std::string& output) {
  std::vector<std::string> found;
  for (std::size_t at = 0; (at = output.find("\x1b[", at)) != std::string::npos; at += 2) {
    std::size_t end = output.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && output[end] == 'm') {
      found.push_back(output.substr(at + 2, end - at - 2));
    }
  }
  return found;
}

TEST(CommandLine, TerminalTypeAndNoColor) {
  struct Case {
    std::vector<std::string> env;
    bool drawn;
    bool coloured;
  };
  const Case kCases[] = {
      {{"TERM"}, false, false},
      {{"TERM=dumb"}, false, false},
      {{"TERM=qav-no-such-terminal"}, false, false},  // wyse50 has an entry in ncurses-term
      {{"TERM=linux"}, true, true},
      {{"TERM=xterm-256color", "NO_COLOR=1"}, true, false},
      {{"TERM=screen.xterm-256color", "NO_COLOR="}, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.env.back());
    ScopedTempDir dir;
    PtyProgram program(BinPath("console_probe"), dir.path().string(), c.env);
    if (c.drawn) {
      ASSERT_TRUE(program.WaitForText("READY", 10000)) << program.Output();
    }
    program.Send("q");
    ASSERT_EQ(program.WaitForExit(), 0);
    const std::string& output = program.Output();
    if (!c.drawn) {
      // The final screen once, as plain text, as under cron.
      EXPECT_EQ(output.find('\x1b'), std::string::npos);
      EXPECT_NE(output.find("READY"), std::string::npos) << output;
      EXPECT_NE(output.find("BYE"), std::string::npos) << output;
      continue;
    }
    bool any_colour = false;
    for (const std::string& sgr : AttributeSequences(output)) {
      bool plain = sgr.empty() || sgr == "0" || sgr == "0;5";
      any_colour = any_colour || !plain;
      if (!c.coloured) {
        EXPECT_TRUE(plain) << sgr;
      }
    }
    EXPECT_EQ(any_colour, c.coloured);
    // Blinking is no colour: the probe's attribute 0x8F row still blinks.
    EXPECT_TRUE(program.Blink(32, 9));
  }
}

// "qavcfg > log" typed at a terminal: the dialog is drawn on the terminal, the log stays clean.
TEST(CommandLine, SetUpWithItsOutputRedirectedDrawsOnTheTerminal) {
  ScopedTempDir dir;
  PtyProgram program("/bin/sh", dir.path().string(), {"PATH="}, 80, 25,
                     {"-c", "exec \"$0\" > log.txt", BinPath("qavcfg")});
  ASSERT_TRUE(program.WaitForText("Where Are The QAV Files?", 15000)) << program.Output();
  program.Send("\x03");
  EXPECT_EQ(program.WaitForExit(), 255);
  EXPECT_EQ(ReadFileBytes(dir.path() / "log.txt"), "");
  EXPECT_TRUE(fs::exists(dir.path() / "STATS.DAT"));
}

// Nobody watches a scripted set-up: no pause, sweep or chime holds it up. In a terminal the
// same dialog takes over 20 seconds.
TEST(CommandLine, ScriptedSetUpDoesNotWait) {
  ScopedTempDir dir;
  fs::create_directory("sub");
  auto start = std::chrono::steady_clock::now();
  PipeRun run = RunWithPipes("qavcfg", dir.path().string(), kAnswers, {"PATH="});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exit_code, 0) << run.error;
  EXPECT_EQ(fs::file_size(dir.path() / "sub/QAV.CFG"), 86u);
  EXPECT_NE(run.output.find("I Hope You Enjoy The Program!"), std::string::npos);
  // Generous for a loaded machine: the pauses alone would take 20 seconds.
  EXPECT_LT(took, std::chrono::seconds(5));
}

// The first code of each entry of a usage's "Exit codes:" list.
std::vector<int> CodesInUsage(const std::string& usage) {
  std::vector<int> codes;
  const std::size_t from = usage.find("Exit codes:\n");
  for (std::size_t start = from, end;
       start != std::string::npos && (end = usage.find('\n', start)) != std::string::npos;
       start = end + 1) {
    if (usage.compare(start, 2, "  ") == 0 &&
        std::isdigit(static_cast<unsigned char>(usage[start + 2])))
      codes.push_back(std::stoi(usage.substr(start + 2, 3)));
  }
  return codes;
}

// The first code of each entry (".TP" then ".B CODES") of a manual page's EXIT STATUS.
std::vector<int> CodesInManualPage(const std::string& page) {
  std::vector<int> codes;
  const std::size_t from = page.find("\n.SH EXIT STATUS\n");
  const std::size_t to = page.find("\n.SH ", from + 1);
  const std::string section = page.substr(from, to - from);
  for (std::size_t at = 0; (at = section.find("\n.TP\n.B ", at)) != std::string::npos; ++at)
    codes.push_back(std::stoi(section.substr(at + 8, 3)));
  return codes;
}

// Each program's usage lists every exit code once and in order, and the same as its manual
// page.
TEST(CommandLine, ExitCodesOnceInOrderAsTheManualPageHasThem) {
  for (const char* program : {"qavcfg", "qavbull", "qavmaint"}) {
    SCOPED_TRACE(program);
    ScopedTempDir dir;
    PipeRun help = RunWithPipes(program, dir.path().string(), "", {}, {"--help"});
    ASSERT_EQ(help.exit_code, 0);
    const std::vector<int> usage = CodesInUsage(help.output);
    EXPECT_TRUE(std::is_sorted(usage.begin(), usage.end()) &&
                std::adjacent_find(usage.begin(), usage.end()) == usage.end())
        << help.output;
    const std::string page = ReadFileBytes(std::string(QAV_SOURCE_DIR) + "/man/" + program + ".1");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(CodesInManualPage(page), usage) << help.output;
  }
}

}  // namespace
}  // namespace qav::test
