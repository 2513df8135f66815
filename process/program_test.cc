/*
 * Puts small runs through RunWithConsole and checks how each way of ending becomes an exit code, a
 * finished screen and text on standard error. A RecordedConsole keeps a log, whose last entry must
 * be the finishing of the screen. The fault test brings its exceptions in through a file system
 * that throws on opening, and the note test hands over a string that the run itself fills.
 */
#include "process/program.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "files/file.h"
#include "files/file_system.h"
#include "files/run_time_error.h"
#include "testing/console_fakes.h"
#include "testing/forwarding_file_system.h"

namespace qav {
namespace {

TEST(Program, ExitCodeFollowsTheWayTheRunEnds) {
  struct Case {
    const char* name;
    std::function<void(Console&, FileSystem&)> run;
    int code;
  };
  // The break row needs ReadKey to throw a RunEnd with code 255, because a run that simply returns
  // gives 0.
  const Case kCases[] = {
      {"complete run", [](Console& c, FileSystem&) { c.WriteText("done"); }, 0},
      {"run-time error", [](Console&, FileSystem&) { Fail(kFileNotFound); }, 2},
      {"break", [](Console& c, FileSystem&) { c.ReadKey(); }, 255},
      {"refused",
       [](Console&, FileSystem&) {
         // The inner braces fill the RunEnd base with the code 65. RunWithConsole catches
         // RunRefused ahead of that base, or the message would be lost.
         throw RunRefused{{kRefusedAnswerExit}, "no"};
       },
       65},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordedConsole test;
    // No program name is given, so the run-time error row writes no diagnostic on standard error.
    EXPECT_EQ(RunWithConsole(test.console, HostFiles(), c.run), c.code);
    EXPECT_EQ(test.log.back(), "finish") << "the final screen is left standing";
  }
}

// Files whose opening throws what a fault of the program would: never one of the suite's own.
class ThrowingFiles final : public ForwardingFileSystem {
 public:
  explicit ThrowingFiles(std::function<void()> fault) : fault_(std::move(fault)) {}

 protected:
  DosError FaultFor(const FileOperation&) override {
    fault_();
    // Reached only by a fault that returns; those in the table all throw.
    return kOk;
  }

 private:
  std::function<void()> fault_;
};

TEST(Program, AnyOtherExceptionEndsWithTheScreenFinishedAndOneLine) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    const char* line;
  };
  const Case kCases[] = {
      {"a standard exception", [] { throw std::invalid_argument("a record of 3 bytes"); },
       "qavmaint: stopped by a fault of the program itself: a record of 3 bytes\n"},
      {"out of memory", [] { throw std::bad_alloc(); },
       "qavmaint: stopped by a fault of the program itself: out of memory\n"},
      {"not an exception class", [] { throw 7; },
       "qavmaint: stopped by a fault of the program itself: an unknown exception\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ThrowingFiles files(c.fault);
    RecordedConsole test;
    auto run = [](Console& console, FileSystem& fs) {
      console.WriteText("Opening STATS.DAT...");
      // The fault leaves through this call and the lambda, and ends in the catch-all of
      // RunWithConsole.
      File(fs).Open("STATS.DAT", Access::kReadWrite);
    };
    testing::internal::CaptureStderr();
    int code = RunWithConsole(test.console, files, run, "qavmaint");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(code, kInternalFaultExit);
    EXPECT_EQ(test.log.back(), "finish") << "the screen is finished, the terminal handed back";
    EXPECT_EQ(test.console.screen().RowText(1).substr(0, 20), "Opening STATS.DAT...");
  }
}

// A complete run's closing note reaches standard error once the screen is finished; a run that
// ends early says only why it ended.
TEST(Program, ClosingNoteAfterACompleteRunOnly) {
  struct Case {
    const char* name;
    bool complete;
    std::string error;
  };
  const Case kCases[] = {
      {"complete", true, "qavcfg: QAV.CFG went elsewhere\n"},
      {"refused after the note", false, "qavcfg: refused\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordedConsole test;
    std::string note;
    auto run = [&](Console&, FileSystem&) {
      note = "qavcfg: QAV.CFG went elsewhere";
      // The note is already set here, so the refused row shows that even a filled note is dropped:
      // the catch returns before closing_note is looked at.
      if (!c.complete) throw RunRefused{{kRefusedAnswerExit}, "qavcfg: refused"};
    };
    testing::internal::CaptureStderr();
    int code = RunWithConsole(test.console, HostFiles(), run, "qavcfg", &note);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
    EXPECT_EQ(code, c.complete ? 0 : kRefusedAnswerExit);
    EXPECT_EQ(test.log.back(), "finish");
  }
}

}  // namespace
}  // namespace qav
