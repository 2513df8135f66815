#ifndef QAV_CHECK_UNIT_FILE_H_
#define QAV_CHECK_UNIT_FILE_H_

// The settings of the night's systemd service that decide where and how it runs, read from the
// unit and its drop-ins in systemd's order.

#include <string>
#include <string_view>
#include <vector>

#include "check/cron_table.h"

namespace qav {

struct ServiceSettings {
  std::string working_directory;
  /// Empty: the service runs as root.
  std::string user;
  Environment environment;
  /// The directories the service may write when ProtectSystem=strict makes the rest read-only.
  std::vector<std::string> read_write_paths;
  std::string protect_system;
};

/// Reads the [Service] section of one unit file or drop-in into `settings`, over what earlier
/// files set: a later value replaces a single setting, lists grow, and an empty assignment
/// clears a list. Prefixes that only make a path optional ("-", "+") are taken off.
void ReadServiceUnit(std::string_view text, ServiceSettings* settings);

}  // namespace qav

#endif  // QAV_CHECK_UNIT_FILE_H_
