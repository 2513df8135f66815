/*
 * Finds out whether cron or systemd starts the night in this QAV directory and whether the run
 * would be given what it needs. GatherSchedule reads the crontabs, the service unit with its
 * drop-ins, the timer's link and the last journal entry into a ScheduleFacts. JudgeSchedule then
 * reports on these facts, reading no schedule files again. Gathering must come before a root
 * process gives up root, since other users' crontabs can't be read afterwards. File names in the
 * facts are the machine's own, without the root they were read under.
 */
#include "check/schedule_look.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "files/user_name.h"
#include "night/night_clock.h"

namespace qav {

namespace {

// Bounds the wait for crontab as well as for journalctl, so that a hanging program can't hold up
// the look.
constexpr std::chrono::seconds kJournalTimeout{5};

// `path` of the machine, under the root the look starts at.
std::string At(const std::string& root, std::string_view path) {
  return root == "/" ? std::string(path) : root + std::string(path);
}

// realpath allocates its result, which the pointer frees. A path that cannot be resolved, such as
// a missing one, is returned as given, so it can still equal the same spelling.
std::string Canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

// An empty path matches nothing, not even another empty one: a job without a directory must not
// pass for one that runs here.
bool SameDirectory(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && Canonical(a) == Canonical(b);
}

// Whether `path` lies at or below `top`.
bool Under(const std::string& path, const std::string& top) {
  const std::string p = Canonical(path), t = Canonical(top);
  // The character after the prefix must be a slash, so /srv/qavold is not under /srv/qav: the
  // character at index 8 is "o". The root directory is a case of its own, since its slash is
  // already part of the prefix.
  return p == t || (p.starts_with(t) && (t == "/" || p[t.size()] == '/'));
}

// Keeps the jobs whose command runs the night, commented ones included. With `system` the user
// comes from the job's own field, as in /etc/crontab; otherwise it is `owner`, whose crontab this
// is. `read` is stored as given and tells whether cron reads the file.
void AddJobs(const std::string& file, std::string_view text, bool system, const std::string& owner,
             bool read, std::vector<NightJob>* jobs) {
  for (const CronJob& job : ReadCrontab(text, system)) {
    NightCommand command = ReadNightCommand(job.command);
    if (!command.runs_night) continue;
    jobs->push_back({file, job, command, system ? job.user : owner, read});
  }
}

// The night's cron jobs of every crontab cron reads, and of the files in /etc/cron.d it passes
// over.
std::vector<NightJob> CronJobs(const std::string& root) {
  std::vector<NightJob> jobs;
  if (auto text = ReadSmallFile(At(root, "/etc/crontab")))
    AddJobs("/etc/crontab", *text, true, "", true, &jobs);
  std::vector<std::string> names =
      NamesIn(At(root, "/etc/cron.d")).value_or(std::vector<std::string>{});
  // A directory lists its names in no set order; sorting keeps the report the same from run to
  // run.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string file = "/etc/cron.d/" + name;
    if (auto text = ReadSmallFile(At(root, file)))
      AddJobs(file, *text, true, "", CronReadsName(name), &jobs);
  }
  const std::string spool = "/var/spool/cron/crontabs";
  // Empty when the spool can't be listed, which leads to the crontab -l way below. A single
  // crontab that can't be read is passed over.
  if (std::optional<std::vector<std::string>> users = NamesIn(At(root, spool))) {
    std::sort(users->begin(), users->end());
    for (const std::string& user : *users) {
      if (auto text = ReadSmallFile(At(root, spool + "/" + user)))
        AddJobs(spool + "/" + user, *text, false, user, true, &jobs);
    }
  } else if (root == "/") {
    // The spool is root's to read; a user's own crontab is read through crontab -l.
    const std::string me = UserName(geteuid());
    if (auto text = OutputOf({"/usr/bin/crontab", "-l"}, kJournalTimeout))
      AddJobs("the crontab of " + me, *text, false, me, true, &jobs);
  }
  return jobs;
}

std::string DriveVariable(char drive) { return std::string("QAV_DRIVE_") + drive; }

// The bulletins' drives a job's qavbull is not given.
void JudgeDrives(const std::string& where, const Environment& given, const BulletinPlaces& places,
                 Report& report) {
  for (const auto& [line, drive] : places.drives) {
    const std::string variable = DriveVariable(drive);
    if (given.contains(variable)) continue;
    // Looks in this process's own environment for a value to suggest; the word DIRECTORY stands in
    // when there is none.
    const char* here = std::getenv(variable.c_str());
    report.Problem(where + " runs qavbull without " + variable + ", which line " +
                   std::to_string(line) + " of QAV.CFG needs: qavbull stops with 3 there; set " +
                   variable + "=" + (here != nullptr ? here : "DIRECTORY") + " there");
  }
}

// Returns whether a cron job runs the night here.
bool JudgeCronJobs(const DirectoryFacts& facts, const BulletinPlaces& places,
                   const std::vector<NightJob>& jobs, Report& report) {
  // Set only by a job that is neither commented out nor in a file cron passes over, so that a dead
  // line does not hide that no night is installed.
  bool installed = false;
  for (const NightJob& found : jobs) {
    // Jobs that run the night in some other directory are not this report's concern.
    if (!SameDirectory(found.command.directory, facts.directory)) continue;
    const std::string where = found.file + " line " + std::to_string(found.job.line);
    if (found.job.commented) {
      report.Warning(where +
                     " would run the night here but is commented out: cron never runs "
                     "it; take the # off");
      continue;
    }
    if (!found.read) {
      const std::string name = found.file.substr(found.file.rfind('/') + 1);
      std::string plain;
      // Builds the new name from the characters that cron accepts one by one, so qav.cron becomes
      // qavcron in the suggested mv.
      for (char c : name) plain += CronReadsName(std::string(1, c)) ? std::string(1, c) : "";
      report.Warning(where + " would run the night here, but cron passes over " + found.file +
                         ": its name holds a dot",
                     "mv " + ShellWord(found.file) + " /etc/cron.d/" + plain);
      continue;
    }
    installed = true;
    report.Ok("the night runs from " + where + ", at " + found.job.when + ", as " + found.user);
    if (found.command.runs_bulletins) {
      Environment given = found.job.environment;
      // The assignments inside the command are laid over the crontab's own, as the shell sets them
      // last: with QAV_DRIVE_C=/a in the crontab and QAV_DRIVE_C=/b in the command, qavbull gets
      // /b.
      for (const auto& [name, value] : found.command.bulletin_environment) given[name] = value;
      JudgeDrives(where, given, places, report);
    }
  }
  return installed;
}

// Reads the unit from the first directory that has it, then every drop-in on top into the same
// settings. Settings stay at their defaults when nothing is found, and the empty working directory
// then matches no QAV directory.
ServiceSettings ReadService(const std::string& root) {
  ServiceSettings service;
  for (const char* dir : {"/etc/systemd/system", "/run/systemd/system", "/usr/lib/systemd/system",
                          "/lib/systemd/system"}) {
    if (auto text = ReadSmallFile(At(root, std::string(dir) + "/qavmaint.service"))) {
      ReadServiceUnit(*text, &service);
      // Stops at the first unit: systemd lets one in /etc hide a unit of the same name in the
      // later directories.
      break;
    }
  }
  for (const char* dir : {"/etc/systemd/system", "/run/systemd/system"}) {
    const std::string drop_ins = At(root, std::string(dir) + "/qavmaint.service.d");
    std::vector<std::string> names = NamesIn(drop_ins).value_or(std::vector<std::string>{});
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      // systemd takes drop-ins by this ending; other files in the directory have no effect.
      if (!name.ends_with(".conf")) continue;
      if (auto text = ReadSmallFile(drop_ins + "/" + name)) ReadServiceUnit(*text, &service);
    }
  }
  return service;
}

// The directories the night and qavbull write, each within the service's ReadWritePaths=.
void JudgeWritablePaths(const DirectoryFacts& facts, const BulletinPlaces& places,
                        const ServiceSettings& service, Report& report) {
  // Only "strict" makes the whole file system read-only but for the listed paths, so other values
  // are not judged here.
  if (service.protect_system != "strict") return;
  std::vector<std::pair<std::string, std::string>> written = {{facts.directory, "the night"}};
  for (const BulletinPlaces::Bulletin& bulletin : places.bulletins) {
    // Names each directory once. Bulletins written into the QAV directory itself are already
    // covered by the night's entry, which is listed first.
    const bool said = std::any_of(written.begin(), written.end(), [&](const auto& each) {
      return each.first == bulletin.directory;
    });
    if (!said) written.emplace_back(bulletin.directory, "qavbull");
  }
  for (const auto& [directory, who] : written) {
    const bool covered =
        std::any_of(service.read_write_paths.begin(), service.read_write_paths.end(),
                    [&](const std::string& top) { return Under(directory, top); });
    if (covered) continue;
    report.Problem("qavmaint.service leaves " + directory +
                       " out of its ReadWritePaths=: under ProtectSystem=strict " + who +
                       " stops with 150 there",
                   "systemctl edit --full qavmaint.service");
  }
}

// Returns whether the timer runs the night here.
bool JudgeTimer(const DirectoryFacts& facts, const BulletinPlaces& places,
                const ScheduleFacts& schedule, Report& report) {
  const ServiceSettings& service = schedule.service;
  if (!SameDirectory(service.working_directory, facts.directory)) return false;
  // A service without its timer is reported but not counted as installed, so JudgeSchedule adds
  // its own warning unless cron runs the night.
  if (!schedule.timer_enabled) {
    report.Warning("qavmaint.service works in " + facts.directory +
                       ", but qavmaint.timer is not enabled: nothing starts it at night",
                   "systemctl enable --now qavmaint.timer");
    return false;
  }
  // systemd runs a system service without User= as root.
  const std::string user = service.user.empty() ? "root" : service.user;
  report.Ok("the night runs from qavmaint.timer, its service in " + facts.directory + " as " +
            user);
  if (service.user.empty()) {
    report.Warning(
        "qavmaint.service has no User=: the night runs as root without the "
        "capabilities to take on the BBS's user, and stops with 77 where it must",
        "systemctl edit --full qavmaint.service");
  }
  JudgeDrives("qavmaint.service", service.environment, places, report);
  JudgeWritablePaths(facts, places, service, report);
  return true;
}

// The text of a JSON string field of one journal entry, its escapes read; empty when absent.
std::string JsonField(std::string_view entry, std::string_view key) {
  // The opening quote is part of what is searched for, so MESSAGE does not match inside a longer
  // field name. A value that is not a string, such as a number or an array, isn't found either.
  const std::string quoted = "\"" + std::string(key) + "\":\"";
  std::size_t at = entry.find(quoted);
  if (at == std::string_view::npos) return {};
  std::string value;
  for (at += quoted.size(); at < entry.size() && entry[at] != '"'; ++at) {
    // Steps over the backslash and keeps the character after it, so an escaped quote goes into the
    // value and does not end it.
    if (entry[at] == '\\' && at + 1 < entry.size()) ++at;
    value += entry[at];
  }
  return value;
}

// The last line of qavmaint in the journal, where systemd runs and journalctl is there.
std::string LastLogged(const std::string& root) {
  // This directory exists when systemd is the running init system, so on other machines journalctl
  // is not asked.
  const EntryFacts systemd = LookAtEntry(At(root, "/run/systemd/system"), /*follow=*/true);
  if (!systemd.exists || !S_ISDIR(systemd.st.st_mode)) return {};
  for (const char* program : {"/usr/bin/journalctl", "/bin/journalctl"}) {
    const std::string path = At(root, program);
    if (access(path.c_str(), X_OK) != 0) continue;
    // Asks for the newest entry alone, as one JSON object; a failed call counts as no entry.
    return OutputOf({path, "--quiet", "--no-pager", "-t", "qavmaint", "-n", "1", "-o", "json"},
                    kJournalTimeout)
        .value_or("");
  }
  return {};
}

void JudgeSystemLog(const std::string& entry, Report& report) {
  if (entry.empty()) return;
  const std::string message = JsonField(entry, "MESSAGE");
  const std::string micros = JsonField(entry, "__REALTIME_TIMESTAMP");
  // The journal counts in microseconds since the epoch: 2500000 becomes second 2.
  const std::string when = micros.empty() ? "" : LocalText(std::atoll(micros.c_str()) / 1000000);
  const std::string priority = JsonField(entry, "PRIORITY");
  // Syslog priorities fall as matters get worse, and 3 is "err", so 0 to 3 mean a failed night. An
  // entry without a priority is not taken for a failure.
  if (!priority.empty() && std::atoi(priority.c_str()) <= 3) {
    report.Warning("the last night in the system log failed, at " + when + ": " + message);
  } else {
    report.Ok("the system log's last night, at " + when + ": " + message);
  }
}

}  // namespace

ScheduleFacts GatherSchedule(const std::string& root) {
  ScheduleFacts schedule;
  schedule.jobs = CronJobs(root);
  schedule.service = ReadService(root);
  // Enabling a timer puts a link in this directory, so its presence is the test, with no need to
  // ask systemctl.
  schedule.timer_enabled =
      LookAtEntry(At(root, "/etc/systemd/system/timers.target.wants/qavmaint.timer")).exists;
  schedule.last_logged = LastLogged(root);
  return schedule;
}

void JudgeSchedule(const DirectoryFacts& facts, const BulletinPlaces& places,
                   const ScheduleFacts& schedule, Report& report) {
  // Both are judged before the results are combined, so that the findings on the timer are
  // reported even when cron already runs the night.
  const bool by_cron = JudgeCronJobs(facts, places, schedule.jobs, report);
  const bool by_timer = JudgeTimer(facts, places, schedule, report);
  if (!by_cron && !by_timer) {
    report.Warning("no nightly run is installed for " + facts.directory +
                       ": no cron line runs qavmaint there, and no enabled qavmaint.timer "
                       "works there, so no ad expires (the line is in "
                       "/usr/share/doc/qav/examples/qav.cron)",
                   "crontab -u " + UserName(facts.user) + " -e");
  }
  JudgeSystemLog(schedule.last_logged, report);
}

}  // namespace qav
