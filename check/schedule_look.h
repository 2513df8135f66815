#ifndef QAV_CHECK_SCHEDULE_LOOK_H_
#define QAV_CHECK_SCHEDULE_LOOK_H_

// Whether a nightly run is installed for this QAV directory, as cron and systemd would start
// it, and what the system log says of the last night.

#include <string>
#include <vector>

#include "check/config_look.h"
#include "check/cron_table.h"
#include "check/directory_facts.h"
#include "check/finding.h"
#include "check/unit_file.h"

namespace qav {

/// A job of a crontab that runs the night in some directory.
struct NightJob {
  std::string file;
  CronJob job;
  NightCommand command;
  /// The user it runs as: its user field, or the crontab's owner.
  std::string user;
  /// cron reads the file (one in /etc/cron.d whose name has a dot it passes over).
  bool read = true;
};

/// What the machine says of the nightly run, read once while the look may read it all (root
/// reads every user's crontab), before a root look takes on the night's user.
struct ScheduleFacts {
  /// The night's jobs in /etc/crontab, /etc/cron.d and the users' crontabs.
  std::vector<NightJob> jobs;
  /// qavmaint.service with its drop-ins, and whether qavmaint.timer is enabled.
  ServiceSettings service;
  bool timer_enabled = false;
  /// The system log's last line of qavmaint (a journal entry as JSON), where it can be read.
  std::string last_logged;
};

/// Reads the schedule of the machine under `root` ("/" but in the suite's tests).
ScheduleFacts GatherSchedule(const std::string& root);

/// The cron lines that run qavmaint after a cd to the directory and an enabled qavmaint.timer
/// whose service's WorkingDirectory= is it, each with the QAV_DRIVE_X its bulletins need and
/// the paths the service may write; the system log's last night.
void JudgeSchedule(const DirectoryFacts& facts, const BulletinPlaces& places,
                   const ScheduleFacts& schedule, Report& report);

}  // namespace qav

#endif  // QAV_CHECK_SCHEDULE_LOOK_H_
