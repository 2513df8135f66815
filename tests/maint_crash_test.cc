// qavmaint killed with SIGKILL at each of its file-changing calls in turn (strace injects the
// kill as the call is entered, so the call never happens), then run again the same day: each
// time the same ad files and STATS.DAT as one night that was never killed, and no TEMP.DAT;
// also when the door adds to LiveAdCount between the two runs, as a door does at any moment.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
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

// qavmaint in `dir` with `options` under strace, which traces `call` and does what `more` says. A night
// built with the sanitizers runs without the leak check, which cannot work under a tracer.
int TracedNight(const fs::path& dir, const std::string& call, const std::vector<std::string>& more,
                const fs::path& log = "/dev/null", const std::vector<std::string>& night_options = {}) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
  ScopedEnv no_leak_check("ASAN_OPTIONS", options.c_str());
  std::vector<std::string> args = {"-f", "-qq", "-o", log.string(), "-e", "trace=" + call};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(BinPath("qavmaint"));
  args.insert(args.end(), night_options.begin(), night_options.end());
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

// The bytes of a write as strace -x shows them (a string of any unprintable byte): "\x51\x41...".
std::string UnescapedHex(const std::string& shown) {
  std::string bytes;
  for (std::size_t at = shown.find("\\x"); at != std::string::npos; at = shown.find("\\x", at + 4))
    bytes += static_cast<char>(std::stoi(shown.substr(at + 2, 2), nullptr, 16));
  return bytes;
}

// The files the night's record says are aged: those whose last-aged instant a written slot
// changes from what the first slot of the night held.
std::set<std::string> AgedInSlot(const std::string& slot, std::map<std::string, std::string>* was) {
  std::set<std::string> aged;
  for (std::size_t i = 0; i < kCategoryTable.size(); ++i) {
    const std::string name(kCategoryTable[i].AdFileName);
    const std::string instant = slot.substr(40 + 64 * i, 12);
    if (!was->contains(name)) (*was)[name] = instant;
    if ((*was)[name] != instant) aged.insert(name);
  }
  return aged;
}

// A power loss anywhere leaves a state the next night settles from the files under each name:
// a new file is on the disk before it takes a name, and a name is on the disk (the directory
// synced after its rename) before the record says its file is aged or STATS.DAT takes the drops.
TEST(MaintTrace, EachNewFileIsOnTheDiskBeforeItsNameAndTheNameBeforeTheRecordSaysSo) {
  if (Strace().empty()) GTEST_SKIP() << "strace is not installed (scripts/install-deps adds it)";
  ScopedTempDir scratch(ScratchRoot());
  const fs::path dir = scratch.path() / "night";
  fs::create_directories(dir);
  LayOut(dir, 6);
  // A record of an earlier night, so every slot the night writes is a write in place.
  ASSERT_EQ(WaitFor(StartAsCron(BinPath("qavmaint"), dir, "/dev/null", {})), 0);
  const fs::path log = scratch.path() / "calls";
  if (TracedNight(dir, "fsync,fdatasync,rename,renameat,renameat2,pwrite64",
                  {"-y", "-x", "-s", "4096"}, log, {"--again"}) != 0)
    GTEST_SKIP() << "strace cannot trace here (no ptrace?)";
  const std::string here = "<" + fs::canonical(dir).string();
  const std::string record = here + "/.qav.night>";
  std::istringstream lines(ReadFileBytes(log));
  std::set<std::string> synced;    // the files synced since they were last renamed
  std::set<std::string> unsynced;  // names taken since the directory was last synced
  std::set<std::string> on_disk;   // names taken and synced
  std::map<std::string, std::string> aged_before;
  std::set<std::string> claimed;  // aged in a slot written, not yet synced
  std::set<std::string> renamed;
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line.substr(0, 160));
    const std::size_t file_at = line.find('<');
    if (file_at == std::string::npos) continue;
    const std::string file = line.substr(file_at, line.find('>', file_at) + 1 - file_at);
    if (line.find("pwrite64(") != std::string::npos) {
      if (file != record) continue;
      const std::string slot = UnescapedHex(line.substr(line.find('"'), line.rfind('"')));
      ASSERT_EQ(slot.size(), 2048u);
      for (const std::string& name : AgedInSlot(slot, &aged_before)) claimed.insert(name);
    } else if (line.find("sync(") != std::string::npos) {
      if (file == here + ">") {
        on_disk.insert(unsynced.begin(), unsynced.end());
        unsynced.clear();
      } else if (file == record) {
        for (const std::string& name : claimed)
          EXPECT_TRUE(on_disk.contains(name)) << "the record says " << name << " is aged first";
        claimed.clear();
      } else {
        synced.insert(file.substr(here.size() + 1, file.size() - here.size() - 2));
      }
    } else if (line.find("rename") != std::string::npos) {
      // renameat(5</dir>, "TEMP.DAT", 5</dir>, "GARAGE.DAT") = 0
      std::vector<std::string> names;
      for (std::size_t quote = line.find('"'); quote != std::string::npos;
           quote = line.find('"', line.find('"', quote + 1) + 1))
        names.push_back(line.substr(quote + 1, line.find('"', quote + 1) - quote - 1));
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(synced.erase(names[0]), 1u)
          << names[0] << " took the name " << names[1] << " before it was on the disk";
      if (names[1] == "STATS.DAT") {
        for (const std::string& name : unsynced)
          EXPECT_EQ(name, "") << "STATS.DAT takes the drops before " << name << " is on the disk";
      }
      renamed.insert(names[1]);
      unsynced.insert(names[1]);
    }
  }
  EXPECT_TRUE(unsynced.empty()) << "a name the night took is not on the disk";
  EXPECT_TRUE(claimed.empty()) << "the record's last word is not on the disk";
  for (const Category& category : kCategoryTable)
    EXPECT_TRUE(aged_before.contains(std::string(category.AdFileName)));
  EXPECT_EQ(renamed.size(), kCategoryTable.size() + 1) << "every ad file and STATS.DAT";
}

}  // namespace
}  // namespace qav::test
