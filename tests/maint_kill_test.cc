// qavmaint killed outright (SIGKILL, as a crash or a sysop's kill -9 would) at random moments:
// every ad file is whole each time, either as it was before the night or as the night makes it,
// and the next night completes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/records.h"
#include "testing/test_support.h"
#include "tests/pty_harness.h"

extern char** environ;

namespace qav::test {
namespace {

namespace fs = std::filesystem;

const char* const kAdFiles[] = {"COMMLST.DAT",  "EVENTS.DAT",   "FREE.DAT",   "FORSALE.DAT",
                                "PERSONAL.DAT", "HLPWANTD.DAT", "MISC.DAT",   "COMPUTER.DAT",
                                "SERVICES.DAT", "L&F.DAT",      "GARAGE.DAT", "FORRENT.DAT",
                                "WANTED.DAT",   "AUTO.DAT",     "FLEA.DAT",   "PETS.DAT"};

// What one night makes of an ad file's bytes.
std::string Aged(const std::string& bytes) {
  std::string out;
  for (std::size_t at = 0; at + AdRecord::kSize <= bytes.size(); at += AdRecord::kSize) {
    std::string ad = bytes.substr(at, AdRecord::kSize);
    auto* days_at = reinterpret_cast<std::uint8_t*>(ad.data()) + AdRecord::kDaysLeftOffset;
    auto days = static_cast<std::int16_t>(static_cast<std::uint16_t>(LoadInt16(days_at)) - 1u);
    if (days <= 0) continue;
    StoreInt16(days_at, days);
    out += ad;
  }
  return out;
}

// The whole file at once (a sanitizer build reads byte by byte slowly).
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Starts qavmaint in `dir` without a terminal, as cron does.
pid_t StartNight(const fs::path& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::string program = BinPath("qavmaint");
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// SIGKILL is no power loss: the disk's speed does not matter here, so the night runs in memory
// where there is some, which keeps many kills within a few seconds.
fs::path ScratchRoot() {
  std::error_code error;
  if (fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

TEST(MaintKilled, EveryAdFileIsOldOrNewAndTheNextNightCompletes) {
  std::string pattern = (ScratchRoot() / "qav-kill-XXXXXX").string();
  fs::path root = mkdtemp(pattern.data());
  std::vector<std::string> before;
  std::mt19937 random(20240601);
  for (std::size_t file = 0; file < std::size(kAdFiles); ++file) {
    std::string bytes;
    for (int i = 0; i < 200; ++i) {
      AdRecord ad;
      for (auto& byte : ad.bytes) byte = static_cast<std::uint8_t>(random());
      ad.SetDaysLeft(static_cast<std::int16_t>(1 + random() % 3));
      bytes.append(reinterpret_cast<const char*>(ad.bytes.data()), ad.kSize);
    }
    before.push_back(bytes);
  }
  std::vector<std::string> aged;
  for (const std::string& bytes : before) aged.push_back(Aged(bytes));
  auto lay_out = [&](const fs::path& dir) {
    fs::create_directories(dir);
    for (std::size_t i = 0; i < before.size(); ++i) WriteFileBytes(dir / kAdFiles[i], before[i]);
    WriteFileBytes(dir / "STATS.DAT", std::string(6, '\0'));
  };

  // How long a whole night takes here (the quickest of a few), to spread the kills over it.
  lay_out(root / "timing");
  auto night = std::chrono::steady_clock::duration::max();
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(WaitFor(StartNight(root / "timing")), 0);
    night = std::min(night, std::chrono::steady_clock::now() - start);
  }
  auto night_us = std::chrono::duration_cast<std::chrono::microseconds>(night).count();

  int killed_midway = 0;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::path dir = root / std::to_string(trial);
    lay_out(dir);
    pid_t pid = StartNight(dir);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (night_us + 1)));
    kill(pid, SIGKILL);
    if (WaitFor(pid) == 128 + SIGKILL) ++killed_midway;

    std::vector<std::string> after_kill;
    for (std::size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE(kAdFiles[i]);
      ASSERT_TRUE(fs::exists(dir / kAdFiles[i]));
      std::string bytes = Contents(dir / kAdFiles[i]);
      EXPECT_TRUE(bytes == before[i] || bytes == aged[i]);
      after_kill.push_back(bytes);
    }
    ASSERT_EQ(WaitFor(StartNight(dir)), 0);
    EXPECT_FALSE(fs::exists(dir / "TEMP.DAT"));
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_TRUE(Contents(dir / kAdFiles[i]) == Aged(after_kill[i])) << kAdFiles[i];
    }
    fs::remove_all(dir);
  }
  fs::remove_all(root);
  // Most kills must land while the night runs, or the test shows nothing.
  EXPECT_GE(killed_midway, 10);
}

}  // namespace
}  // namespace qav::test
