#include "process/program.h"

#include <gtest/gtest.h>

#include <functional>

#include "files/file_system.h"
#include "files/run_time_error.h"
#include "testing/console_fakes.h"

namespace qav {
namespace {

TEST(Program, ExitCodeFollowsTheWayTheRunEnds) {
  struct Case {
    const char* name;
    std::function<void(Console&, FileSystem&)> run;
    int code;
  };
  const Case kCases[] = {
      {"complete run", [](Console& c, FileSystem&) { c.WriteText("done"); }, 0},
      {"run-time error", [](Console&, FileSystem&) { Fail(kFileNotFound); }, 2},
      {"break", [](Console& c, FileSystem&) { c.ReadKey(); }, 255},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordedConsole test;
    EXPECT_EQ(RunWithConsole(test.console, HostFiles(), c.run), c.code);
    EXPECT_EQ(test.log.back(), "finish") << "the final screen is left standing";
  }
}

}  // namespace
}  // namespace qav
