// qavmaint killed with SIGKILL at each of its file-changing calls in turn (strace injects the
// kill as the call is entered, so the call never happens), then run again the same day: each
// time the same ad files and STATS.DAT as one night that was never killed, and no TEMP.DAT;
// also when the door adds to LiveAdCount between the two runs, as a door does at any moment.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/category.h"
#include "testing/test_support.h"
#include "tests/maint_runs.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

// The calls by which the night changes a file. A state the kills cannot reach lies between two
// of them only, where the kill before the second lands.
const char* const kChangingCalls[] = {"pwrite64", "write",     "fsync",  "fdatasync", "rename",
                                      "renameat", "renameat2", "unlink", "unlinkat",  "link",
                                      "linkat",   "fchmod",    "fchown", "utimensat", "ftruncate"};

std::string Strace() {
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(path, dir, ':')) {
    if (!dir.empty() && access((dir + "/strace").c_str(), X_OK) == 0) return dir + "/strace";
  }
  return "";
}

// qavmaint in `dir` under strace, which traces `call` and does what `inject` says. A night
// built with the sanitizers runs without the leak check, which cannot work under a tracer.
int TracedNight(const fs::path& dir, const std::string& call, const std::vector<std::string>& more,
                const fs::path& log = "/dev/null") {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
  ScopedEnv no_leak_check("ASAN_OPTIONS", options.c_str());
  std::vector<std::string> args = {"-f", "-qq", "-o", log.string(), "-e", "trace=" + call};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(BinPath("qavmaint"));
  return WaitFor(StartAsCron(Strace(), dir, "/dev/null", args));
}

void CopyNight(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from))
    fs::copy_file(entry.path(), to / entry.path().filename());
}

// The ad files and STATS.DAT by name, as bytes.
std::map<std::string, std::string> DataFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const Category& category : kCategoryTable)
    files[std::string(category.AdFileName)] = ReadFileBytes(dir / category.AdFileName);
  files["STATS.DAT"] = ReadFileBytes(dir / "STATS.DAT");
  return files;
}

class MaintCrash : public ::testing::TestWithParam<const char*> {};

TEST_P(MaintCrash, KilledAtEachCallThenRunAgainIsOneCleanNight) {
  const std::string call = GetParam();
  if (Strace().empty()) GTEST_SKIP() << "strace is not installed (scripts/install-deps adds it)";
  ScopedTempDir scratch(ScratchRoot());
  const fs::path pristine = scratch.path() / "pristine";
  fs::create_directories(pristine);
  const std::map<std::string, std::string> before = LayOut(pristine, 6);
  CopyNight(pristine, scratch.path() / "clean");
  ASSERT_EQ(WaitFor(StartAsCron("qavmaint", scratch.path() / "clean")), 0);
  const std::map<std::string, std::string> clean = DataFiles(scratch.path() / "clean");

  // How often a night makes the call, counted in a night traced without a kill.
  CopyNight(pristine, scratch.path() / "count");
  const fs::path log = scratch.path() / "calls";
  if (TracedNight(scratch.path() / "count", call, {}, log) != 0)
    GTEST_SKIP() << "strace cannot trace here (no ptrace?)";
  std::istringstream lines(ReadFileBytes(log));
  int calls = 0;
  for (std::string line; std::getline(lines, line);)
    calls += line.find(" " + call + "(") != line.npos;
  ASSERT_TRUE(DataFiles(scratch.path() / "count") == clean) << "a traced night is a night";

  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE("killed at " + call + " " + std::to_string(n) + " of " + std::to_string(calls));
    const fs::path dir = scratch.path() / ("killed" + std::to_string(n));
    CopyNight(pristine, dir);
    ASSERT_EQ(
        TracedNight(dir, call, {"-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(n)}),
        128 + SIGKILL);
    for (const auto& [name, bytes] : before) {
      if (name == "STATS.DAT") continue;
      ASSERT_TRUE(fs::is_regular_file(dir / name)) << name << " went missing";
      const std::string now = ReadFileBytes(dir / name);
      EXPECT_TRUE(now == bytes || now == AgedBytes(bytes)) << name << " is neither old nor new";
    }
    // Half the kills: the door counts a caller's ad in STATS.DAT before the next run.
    const bool door = n % 2 == 0;
    if (door) {
      ASSERT_EQ(WaitFor(RunAside([&] { return DoorRaisesLiveAdCount(dir) ? 0 : 1; })), 0);
    }
    const fs::path err = scratch.Beside("err");
    ASSERT_EQ(WaitFor(StartAsCron("qavmaint", dir, err)), 0) << ReadFileBytes(err);
    std::map<std::string, std::string> expected = clean;
    if (door) expected["STATS.DAT"] = WithLiveAdCountRaised(clean.at("STATS.DAT"));
    EXPECT_TRUE(DataFiles(dir) == expected) << "the files differ from one clean night's";
    EXPECT_EQ(LiveAdCountIn(dir / "STATS.DAT"),
              LiveAdCountIn(scratch.path() / "clean" / "STATS.DAT") + (door ? 1 : 0));
    EXPECT_FALSE(fs::exists(dir / "TEMP.DAT"));
    // Where the doors are only heard (no leases), the old files stay kept for the next run.
    if (LeasesWork(dir)) {
      for (const Category& category : kCategoryTable)
        EXPECT_FALSE(fs::exists(dir / (".qav.old." + std::string(category.AdFileName))));
    }
    fs::remove_all(dir);
  }
  std::printf("%d kills at %s\n", calls, call.c_str());
}

INSTANTIATE_TEST_SUITE_P(EachChangingCall, MaintCrash, ::testing::ValuesIn(kChangingCalls),
                         [](const ::testing::TestParamInfo<const char*>& call) {
                           return std::string(call.param);
                         });

}  // namespace
}  // namespace qav::test
