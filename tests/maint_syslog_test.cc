// The night's one line in the system log, read from a socket the test binds where syslog(3)
// sends it: /dev/log, in a mount namespace of the night's own so the machine's is untouched.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "testing/test_support.h"
#include "tests/maint_runs.h"
#include "tests/pty_harness.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

constexpr int kNoNamespace = 99;

// The night run with /dev/log leading to `socket`: in a mount namespace of its own, /dev is a
// directory of links to the real devices, and one link more. Its exit code; kNoNamespace when
// no namespace could be had.
int RunNightLoggingTo(const fs::path& dir, const fs::path& socket, const fs::path& scratch,
                      const fs::path& err = "/dev/null") {
  const fs::path real_dev = scratch / "dev";
  fs::create_directories(real_dev);
  std::string program = BinPath("qavmaint");
  pid_t night = fork();
  if (night == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("/dev", real_dev.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0)
      _exit(kNoNamespace);
    if (DIR* devices = opendir(real_dev.c_str())) {
      while (dirent* entry = readdir(devices)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
          if (symlink((real_dev / name).c_str(), ("/dev/" + name).c_str()) != 0) _exit(98);
      }
      closedir(devices);
    }
    if (symlink(socket.c_str(), "/dev/log") != 0 || chdir(dir.c_str()) != 0) _exit(98);
    char* argv[] = {program.data(), nullptr};
    execv(program.c_str(), argv);
    _exit(97);
  }
  return WaitFor(night);
}

// The datagram syslog(3) sent: "<PRI>Mmm dd hh:mm:ss qavmaint[PID]: LINE".
std::string Received(int socket) {
  char datagram[2048];
  ssize_t got = recv(socket, datagram, sizeof datagram - 1, 0);
  return got > 0 ? std::string(datagram, static_cast<std::size_t>(got)) : std::string();
}

TEST(MaintSyslog, OneLinePerNightInTheSystemLog) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace over /dev/log";
  ScopedTempDir scratch;
  const fs::path dir = scratch.path() / "qav";
  fs::create_directories(dir);
  int drops = 0;
  for (const auto& [name, bytes] : LayOut(dir, 10)) AgedBytes(bytes, &drops);
  const fs::path path = scratch.path() / "log";
  int log = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(log, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  timeval patience{5, 0};
  setsockopt(log, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);

  int code = RunNightLoggingTo(dir, path, scratch.path());
  if (code == kNoNamespace) GTEST_SKIP() << "no mount namespace to be had here";
  ASSERT_EQ(code, 0);
  // LOG_USER (1) * 8 + LOG_INFO (6): a night that finished.
  const std::string night = Received(log);
  EXPECT_TRUE(std::regex_match(
      night, std::regex("<14>... .. ..:..:.. qavmaint\\[[0-9]+\\]: 16 files aged, 160 ads aged, " +
                        std::to_string(drops) + " expired, LiveAdCount 30000 -> " +
                        std::to_string(30000 - drops) + ", [0-9.]+ s")))
      << night;

  fs::remove(dir / ".qav.night");
  fs::remove(dir / "GARAGE.DAT");
  ASSERT_EQ(RunNightLoggingTo(dir, path, scratch.path()), 2);
  // LOG_ERR (3): the diagnostic line of a night that could not finish.
  const std::string failed = Received(log);
  EXPECT_TRUE(std::regex_match(failed, std::regex("<11>... .. ..:..:.. qavmaint\\[[0-9]+\\]: "
                                                  "cannot open .*/GARAGE.DAT: No such file or "
                                                  "directory \\(DOS error 2\\)")))
      << failed;

  // A door killed inside its write left part of an ad: the night ends well and keeps the part
  // aside, and the sysop is told on standard error and in the log line, after its summary.
  fs::remove_all(dir);
  fs::create_directories(dir);
  LayOut(dir, 10);
  AppendFileBytes(dir / "GARAGE.DAT", std::string(100, 'x'));
  const fs::path err = scratch.path() / "err";
  ASSERT_EQ(RunNightLoggingTo(dir, path, scratch.path(), err), 0);
  const std::string told =
      "GARAGE.DAT ended inside an ad: its last 100 bytes (a door stopped inside its write) are "
      "kept in .qav.torn.GARAGE.DAT";
  EXPECT_EQ(ReadFileBytes(err), "qavmaint: " + told + "\n");
  const std::string torn = Received(log);
  EXPECT_TRUE(torn.ends_with(" s; " + told)) << torn;
  EXPECT_TRUE(std::regex_search(torn, std::regex("^<14>... .. ..:..:.. qavmaint\\[[0-9]+\\]: 16 "
                                                 "files aged, 160 ads aged, ")))
      << torn;
  EXPECT_EQ(ReadFileBytes(dir / ".qav.torn.GARAGE.DAT"), std::string(100, 'x'));
  close(log);
}

}  // namespace
}  // namespace qav::test
