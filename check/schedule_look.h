#ifndef QAV_CHECK_SCHEDULE_LOOK_H_
#define QAV_CHECK_SCHEDULE_LOOK_H_

// Whether a nightly run is installed for this QAV directory, as cron and systemd would start
// it, and what the system log says of the last night.

#include <string>

#include "check/config_look.h"
#include "check/directory_facts.h"
#include "check/finding.h"

namespace qav {

/// The cron lines that run qavmaint after a cd to the directory (in /etc/crontab, /etc/cron.d
/// and the users' crontabs) and an enabled qavmaint.timer whose service's WorkingDirectory= is
/// it, each with the QAV_DRIVE_X its bulletins need and the paths the service may write; the
/// system log's last night line, where journalctl can be read. Every path of the machine is
/// taken under `root` ("/" but in the suite's tests).
void JudgeSchedule(const DirectoryFacts& facts, const BulletinPlaces& places,
                   const std::string& root, Report& report);

}  // namespace qav

#endif  // QAV_CHECK_SCHEDULE_LOOK_H_
