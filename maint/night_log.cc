/*
 * Hands a night's line to syslog through one shared object, opening and closing the log around
 * each write.
 */
#include "maint/night_log.h"

#include <syslog.h>

namespace qav {

namespace {

class SystemNightLog final : public NightLog {
 public:
  void Write(bool failed, const std::string& line) override {
    openlog("qavmaint", LOG_PID, LOG_USER);
    // Passed through "%s", so a percent sign in a path stays text.
    syslog(failed ? LOG_ERR : LOG_INFO, "%s", line.c_str());
    closelog();
  }
};

}  // namespace

NightLog& SystemLog() {
  static SystemNightLog log;
  return log;
}

}  // namespace qav
