// Arbitrary text as a crontab, a user's and the system's: a root look reads every user's, so
// any user may plant what it reads. Every job found is a line of the text, its command the end
// of that line, and a command that runs the night names qavmaint (quotes aside); a job with
// its '#' still on reads, with the '#' taken off, as the same job that cron then runs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/cron_table.h"
#include "fuzz/fuzz_check.h"

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// The command as the shell reads its words: quotes taken off.
std::string Unquoted(std::string_view command) {
  std::string text;
  for (char c : command) {
    if (c != '\'' && c != '"') text += c;
  }
  return text;
}

void CheckJobs(std::string_view text, bool system) {
  const std::vector<std::string_view> lines = Lines(text);
  for (const qav::CronJob& job : qav::ReadCrontab(text, system)) {
    FUZZ_CHECK(job.line >= 1 && static_cast<std::size_t>(job.line) <= lines.size());
    const std::string_view line = lines[static_cast<std::size_t>(job.line) - 1];
    FUZZ_CHECK(!job.command.empty());
    FUZZ_CHECK(line.find(job.command) != std::string_view::npos);
    FUZZ_CHECK(system != job.user.empty());
    const qav::NightCommand night = qav::ReadNightCommand(job.command);
    if (night.runs_night) FUZZ_CHECK(Unquoted(job.command).find("qavmaint") != std::string::npos);
    if (!job.commented) continue;
    const std::string uncommented(line.substr(line.find('#') + 1));
    const std::vector<qav::CronJob> again = qav::ReadCrontab(uncommented, system);
    FUZZ_CHECK(again.size() == 1 && !again[0].commented && again[0].command == job.command);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckJobs(text, /*system=*/true);
  CheckJobs(text, /*system=*/false);
  return 0;
}
