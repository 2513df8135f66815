#ifndef QAV_MAINT_NIGHT_LOG_H_
#define QAV_MAINT_NIGHT_LOG_H_

#include <string>

namespace qav {

/// Where the one line a night leaves goes.
class NightLog {
 public:
  virtual ~NightLog() = default;
  /// One line, without its line end; `failed` for a night that could not finish.
  virtual void Write(bool failed, const std::string& line) = 0;
};

/// The system log: syslog(3) with the ident "qavmaint", the process number and the facility
/// LOG_USER, at LOG_INFO for a night that finished and LOG_ERR for one that could not. Under
/// systemd it lands in the journal (journalctl -t qavmaint).
NightLog& SystemLog();

}  // namespace qav

#endif  // QAV_MAINT_NIGHT_LOG_H_
