/*
 * Runs one DOS command in a headless dosbox and hands back what it left behind. Each run gets its
 * own configuration file, which mounts two host directories as C: and D:, and the emulator's log
 * goes to D: as well. The process is polled rather than waited for, so a test can work on the same
 * files meanwhile; once it has been reaped, its stored exit code keeps later calls off the process
 * id. The parsers at the end pick keyed lines out of the result text.
 */
#include "tests/dos/dosbox_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/test_support.h"

extern char** environ;

namespace qav::test {
namespace {

namespace fs = std::filesystem;

// dosbox on PATH, or empty.
std::string FindDosBox() {
  const char* path = std::getenv("PATH");
  std::istringstream entries(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string entry; std::getline(entries, entry, ':');) {
    // An empty PATH entry means the current directory.
    const fs::path candidate = fs::path(entry.empty() ? "." : entry) / "dosbox";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// No sound, no joystick or modem, the fastest emulated processor: the door's file calls are
// what the tests measure, and nothing should wait for a device the machine lacks.
std::string Conf(const fs::path& drive_c, const std::string& directory, const fs::path& drive_d,
                 const std::string& command) {
  // The autoexec lines run in order, and the closing `exit` ends the emulator itself; without it
  // the process would stay at the prompt until a time limit killed it.
  return "[sdl]\noutput=surface\n"
         "[dosbox]\nmemsize=16\n"
         "[cpu]\ncore=auto\ncycles=max\n"
         "[mixer]\nnosound=true\n"
         "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[speaker]\npcspeaker=false\ntandy=off\n"
         "[midi]\nmpu401=none\nmididevice=none\n"
         "[joystick]\njoysticktype=none\n[serial]\nserial1=disabled\nserial2=disabled\n"
         "[dos]\nkeyboardlayout=none\n"
         "[autoexec]\n"
         "mount c \"" +
         drive_c.string() + "\"\nmount d \"" + drive_d.string() + "\"\nc:\ncd " + directory + "\n" +
         command + "\nexit\n";
}

}  // namespace

const std::string& DosBoxUnavailable() {
  // Worked out once per test process, since the probe starts a real emulator; later calls return
  // the same string, empty when dosbox can be used.
  static const std::string reason = []() -> std::string {
    const std::string dosbox = FindDosBox();
    if (dosbox.empty()) return "dosbox is not installed (scripts/install-deps installs it)";
    const fs::path scratch =
        fs::temp_directory_path() / ("qav-dosbox-probe-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    std::string said;
    {
      // The scratch directory serves as both drives, so the echoed file proves that mounting, the
      // shell and writing to the host all work. The inner block ends the probe before its
      // directory is removed.
      DosBoxRun probe(scratch, "\\", scratch, "echo started>D:\\PROBE.TXT");
      const bool ended = probe.Wait(60);
      said = probe.Log();
      if (ended && ReadFileBytes(scratch / "PROBE.TXT").starts_with("started"))
        said.clear();
      else if (!ended)
        said = "it did not end within 60 s; it said:\n" + said;
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return said.empty() ? "" : "dosbox does not start headless here: " + said;
  }();
  return reason;
}

std::string DosProgramLine(const fs::path& drive_d, const std::string& name,
                           const std::string& args) {
  // The program has to be on D: before the emulator starts, so this call comes before the
  // DosBoxRun that uses its line. Overwriting lets one directory serve several runs.
  fs::copy_file(fs::path(QAV_DOS_PROGRAMS) / (name + ".COM"), drive_d / (name + ".COM"),
                fs::copy_options::overwrite_existing);
  return "D:\\" + name + ".COM " + args;
}

DosBoxRun::DosBoxRun(const fs::path& drive_c, const std::string& directory, const fs::path& drive_d,
                     const std::string& command)
    : drive_d_(drive_d) {
  WriteFileBytes(drive_d / "dosbox.conf", Conf(drive_c, directory, drive_d, command));
  const std::string dosbox = FindDosBox();
  const std::string conf = (drive_d / "dosbox.conf").string();
  const std::string log = (drive_d / "dosbox.log").string();
  std::vector<std::string> args = {dosbox, "-conf", conf};
  // No window and no sound device: the dummy drivers; HOME the test's, so nothing of dosbox's
  // own lands in the user's.
  std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                  "HOME=" + drive_d.string()};
  // Inherited entries go last: glibc's getenv returns the first match, so the three settings above
  // win over the user's.
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  std::vector<char*> argv, envp;
  // These pointers reach into `args` and `env`, which must neither change nor go away before the
  // spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added. Put before the open of the log, this would send stderr to
  // the test's own stdout.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // A failed spawn leaves the id unspecified; -1 is what the other methods take as never started.
  if (posix_spawn(&pid_, dosbox.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

DosBoxRun::~DosBoxRun() {
  // A child already reaped is left alone, because the system may have given its id to another
  // process. Otherwise a test that returns early leaves neither a running emulator nor a zombie.
  if (pid_ > 0 && exit_code_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool DosBoxRun::Ended() {
  // Comes first because waitpid(-1) would reap any child, such as a maintenance run the test is
  // waiting for.
  if (pid_ <= 0) return true;
  if (exit_code_ >= 0) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  // Kept because a child can be reaped only once. A signal counts as 128 plus its number, as in a
  // shell, so SIGKILL gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

// True means only that the run is over, whatever its exit code, and comes at once for one that
// never started; callers learn the outcome from the result or the log.
bool DosBoxRun::Wait(double seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!Ended()) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      // Marks the child as reaped, so that neither Ended nor the destructor touches its id again.
      exit_code_ = 128 + SIGKILL;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Read after the run has ended, as a program still running may not have written all of it.
std::string DosBoxRun::Result() const { return ReadFileBytes(drive_d_ / "RESULT.TXT"); }

std::string DosBoxRun::Log() const {
  return pid_ <= 0 ? "it could not be started" : ReadFileBytes(drive_d_ / "dosbox.log");
}

std::optional<std::string> ResultText(const std::string& result, std::string_view key) {
  std::size_t at = 0;
  while (at < result.size()) {
    std::size_t end = result.find("\r\n", at);
    if (end == std::string::npos) end = result.size();
    const std::string_view line(result.data() + at, end - at);
    // The space after the key must match too, so LINE6 does not pick up a line starting LINE60.
    // The first match wins, and the length test keeps the index inside the line.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ')
      return std::string(line.substr(key.size() + 1));
    // After a last line with no CR LF this passes the end, which stops the loop.
    at = end + 2;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> ResultWords(const std::string& result,
                                                    std::string_view key) {
  const std::optional<std::string> text = ResultText(result, key);
  // A missing key stays distinct from a key with only blanks behind it, which gives an empty list.
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace qav::test
