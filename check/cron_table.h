#ifndef QAV_CHECK_CRON_TABLE_H_
#define QAV_CHECK_CRON_TABLE_H_

// The crontabs that may run the night, read as cron reads them: a user's (five time fields and
// a command) or the system's (/etc/crontab, /etc/cron.d: a user field before the command), with
// the settings (NAME=value) that cron gives every job below them.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qav {

using Environment = std::map<std::string, std::string, std::less<>>;

/// One job line of a crontab.
struct CronJob {
  int line = 0;
  /// "15 4 * * *", or a nickname such as "@daily".
  std::string when;
  /// The user field of a system crontab; empty in a user's own.
  std::string user;
  std::string command;
  /// A job line with a '#' before it, as the suite's examples come: cron never runs it.
  bool commented = false;
  /// The crontab's settings above it.
  Environment environment;
};

/// The job lines of crontab `text`, commented ones too (where what follows the '#' reads as a
/// job); `system` for a crontab with a user field.
std::vector<CronJob> ReadCrontab(std::string_view text, bool system);

/// What a job's shell command does with the night.
struct NightCommand {
  /// It runs qavmaint (not only its dry run), and qavbull.
  bool runs_night = false;
  bool runs_bulletins = false;
  /// The directory of its last "cd" before qavmaint; empty when it goes to none.
  std::string directory;
  /// The variables set for qavmaint and for qavbull: on their own simple command, or exported
  /// before it.
  Environment night_environment;
  Environment bulletin_environment;
};

/// Reads a cron job's command as the shell would split it: words in quotes kept whole, simple
/// commands apart at ";", "&&", "||", "|", "{" and "}".
NightCommand ReadNightCommand(std::string_view command);

/// Whether cron reads a file of this name in /etc/cron.d: letters, digits, "-" and "_" only.
bool CronReadsName(std::string_view name);

}  // namespace qav

#endif  // QAV_CHECK_CRON_TABLE_H_
