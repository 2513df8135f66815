// Every file operation of a qavcfg run, made to fail in turn, on a QAV directory where the door
// already keeps ads, messages and its counters: whatever fails, no existing data file and no
// existing QAV.CFG changes, and the QAV.CFG being written is whole or not there at all. A failed
// open test or creation costs only that file's report line and the set-up goes on; any other
// failure ends the run with its code and the run-time error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/config_program.h"
#include "testing/console_fakes.h"
#include "testing/fault_sweep.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using test::FaultedRun;

// The data files in the order the sysop sees them provisioned.
const char* const kDataFiles[] = {
    "FORSALE.DAT",  "WANTED.DAT",   "MISC.DAT", "PERSONAL.DAT", "AUTO.DAT",     "EVENTS.DAT",
    "HLPWANTD.DAT", "COMPUTER.DAT", "FREE.DAT", "L&F.DAT",      "COMMLST.DAT",  "FORRENT.DAT",
    "PETS.DAT",     "GARAGE.DAT",   "FLEA.DAT", "SERVICES.DAT", "MESSAGES.DAT", "STATS.DAT"};

const std::string kOldConfig = "PCB\r\nC:\\PCB\\\r\nOLD BBS\r\nSYSOP\r\n2400\r\n0\r\n0\r\n";
// The QAV.CFG that the new one replaces, when the case has one.
const std::string kReplacedConfig = "GAP\r\nC:\\GAP\\\r\nTHE AD LOFT\r\nPAT\r\n0\r\n0\r\n0\r\n";
const std::string kNewConfig =
    "WC\r\nC:\\WC30\\WCWORK\\NODE1\\\r\nTHE AD LOFT\r\nPAT SYSOP\r\n19200\r\n"
    "C:\\WC30\\BULL\\BULL99.SCR\r\n0\r\n";
// Y to the QAV.CFG found along PATH, then the eight answers, QAV.CFG to go into NEW.
const char kKeys[] =
    "YNEW\\\rWC\rC:\\WC30\\WCWORK\\NODE1\\\rTHE AD LOFT\rPAT SYSOP\r19200\r"
    "C:\\WC30\\BULL\\BULL99.SCR\r0\r";

// Keeps the screen as it stood at the first pause: the provisioning report and "All Done!".
class FirstFrame final : public Presenter {
 public:
  std::optional<Screen> screen;
  void Frame(const Screen& now) override {
    if (!screen) screen = now;
  }
};

struct CfgConsole {
  EventLog log;
  FirstFrame frames;
  FakeKeyboard keyboard{&log};
  FakeClock clock{&log};
  FakeSpeaker speaker{&log};
  Console console{frames, keyboard, clock, speaker};

  CfgConsole() {
    ResetStopRequests();
    keyboard.TypeText(kKeys);
  }
};

// The door's files as the sysop has them: ads, messages and counters (`with_stats`), and an
// earlier QAV.CFG in OLD, found along PATH; with the counters also a QAV.CFG in NEW, where the
// new one goes.
std::map<std::string, std::string> ExistingFiles(bool with_stats) {
  std::map<std::string, std::string> files = {
      {"FORSALE.DAT", std::string(3 * 432, 'a')},
      {"PETS.DAT", std::string(432 + 17, 'p')},
      {"MESSAGES.DAT", std::string(2 * 768, 'm')},
      {"OLD/QAV.CFG", kOldConfig},
  };
  if (with_stats) {
    files["STATS.DAT"] = std::string("\x05\x00\x1e\x00\x07\x00", 6);
    files["NEW/QAV.CFG"] = kReplacedConfig;
  }
  return files;
}

void WriteQavDirectory(const std::map<std::string, std::string>& existing) {
  fs::create_directory("OLD");
  fs::create_directory("NEW");
  for (const auto& [name, bytes] : existing) WriteFileBytes(name, bytes);
}

std::string Trimmed(const Screen& screen, int row) {
  std::string text = screen.RowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The report lines a run shows when `lost` (if any) gets none.
std::vector<std::string> ExpectedReport(const std::map<std::string, std::string>& existing,
                                        const std::string& lost) {
  std::vector<std::string> lines;
  for (const char* name : kDataFiles) {
    if (name == lost) continue;
    lines.push_back(std::string(name) + (existing.count(name) ? " Was Found!" : " Created!"));
  }
  return lines;
}

// The data file whose line a failure of `operation` costs: a file already there that fails its
// open test, or a missing one that cannot be created. Empty when the failure costs none.
std::string LostLine(const std::string& operation, bool open_test,
                     const std::map<std::string, std::string>& existing) {
  if (operation.rfind("CreateNew ", 0) == 0) return operation.substr(10);
  if (open_test && existing.count(operation.substr(5))) return operation.substr(5);
  return "";
}

// The exit code a failure of `operation` with `code` gives: none for a file that loses only its
// line; when that file is STATS.DAT, without which the door cannot run, the open's own code when
// it is there, 103 when it could not be made, but 4 when no handle was left for it.
int ExpectedExitCode(const std::string& operation, const std::string& lost, bool costs_a_line,
                     int code) {
  if (!costs_a_line) return code;
  if (lost != "STATS.DAT") return 0;
  if (code == kTooManyOpenFiles) return code;
  return operation.rfind("CreateNew ", 0) == 0 ? 103 : code;
}

void ExpectNothingExistingChanged(const std::map<std::string, std::string>& existing) {
  for (const auto& [name, bytes] : existing) {
    if (name != "NEW/QAV.CFG") {
      EXPECT_EQ(ReadFileBytes(name), bytes) << name;
    }
  }
  for (const char* name : kDataFiles) {
    if (existing.count(name) || !fs::exists(name)) continue;
    const std::string made = ReadFileBytes(name);
    // A file the run made holds what a new one holds, or a beginning of it.
    EXPECT_EQ(made, std::string(name) == "STATS.DAT" ? std::string(made.size(), '\0') : "") << name;
    EXPECT_LE(made.size(), 6u) << name;
  }
}

// QAV.CFG in NEW is the new one after a complete run, else the one it had (or none), and no new
// file is left beside it.
void ExpectConfigWholeOrOld(const std::map<std::string, std::string>& existing, bool complete) {
  const auto replaced = existing.find("NEW/QAV.CFG");
  if (complete) {
    EXPECT_EQ(ReadFileBytes("NEW/QAV.CFG"), kNewConfig);
  } else if (replaced != existing.end()) {
    EXPECT_EQ(ReadFileBytes("NEW/QAV.CFG"), replaced->second);
  } else {
    EXPECT_FALSE(fs::exists("NEW/QAV.CFG"));
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("NEW")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, complete || replaced != existing.end() ? std::vector<std::string>{"QAV.CFG"}
                                                          : std::vector<std::string>{});
}

TEST(FaultInjection, EveryFileOperationOfTheSetUp) {
  struct Case {
    const char* name;
    bool with_stats;
  };
  const Case kCases[] = {
      {"STATS.DAT kept by the door", true},
      {"STATS.DAT to be made", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, std::string> existing = ExistingFiles(c.with_stats);
    std::vector<std::string> clean;
    {
      ScopedTempDir dir;
      WriteQavDirectory(existing);
      ScopedEnv path("PATH", (dir.path() / "OLD").c_str());
      CfgConsole console;
      FaultedRun run =
          test::RunUnderFault(console.console, HostFiles(), 0, kOk, RunConfigurationProgram);
      ASSERT_EQ(run.exit_code, 0);
      ASSERT_EQ(ReadFileBytes("NEW/QAV.CFG"), kNewConfig);
      clean = run.trace;
    }
    test::ForEveryOperation(clean, [&](int n, DosError code) {
      ScopedTempDir dir;
      WriteQavDirectory(existing);
      ScopedEnv path("PATH", (dir.path() / "OLD").c_str());
      CfgConsole console;
      FaultedRun run =
          test::RunUnderFault(console.console, HostFiles(), n, code, RunConfigurationProgram);
      const std::string& operation = clean[static_cast<std::size_t>(n - 1)];
      ASSERT_EQ(run.failed, operation);
      // The open test is a data file's first Open.
      const bool open_test =
          operation.rfind("Open ", 0) == 0 &&
          std::find(clean.begin(), clean.begin() + (n - 1), operation) == clean.begin() + (n - 1);
      const bool costs_a_line = open_test || operation.rfind("CreateNew ", 0) == 0;
      const std::string lost = LostLine(operation, open_test, existing);
      const int exit_code = ExpectedExitCode(operation, lost, costs_a_line, code);
      EXPECT_EQ(run.exit_code, exit_code);
      ExpectNothingExistingChanged(existing);
      ExpectConfigWholeOrOld(existing, exit_code == 0);
      if (exit_code != 0) {
        EXPECT_TRUE(test::IsRunTimeErrorMessage(run.output, exit_code));
        return;
      }
      EXPECT_EQ(run.output, "");
      ASSERT_TRUE(console.frames.screen.has_value());
      std::vector<std::string> report;
      for (int row = 3; row <= 20 && !Trimmed(*console.frames.screen, row).empty(); ++row)
        report.push_back(Trimmed(*console.frames.screen, row));
      EXPECT_EQ(report, ExpectedReport(existing, lost));
      EXPECT_EQ(console.console.screen().Text(27, 13, 29), "I Hope You Enjoy The Program!");
    });
  }
}

}  // namespace
}  // namespace qav
