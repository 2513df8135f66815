#ifndef QAV_MAINT_NIGHT_CLOCK_H_
#define QAV_MAINT_NIGHT_CLOCK_H_

// The night's sense of time: moments kept as instants (UTC and the zone's offset then), days
// told in the zone in force now. A sysop's shell in another zone than cron's, or a clock set
// right after a power cut, must neither age the ads twice nor skip a night.

#include <cstdint>
#include <string>

namespace qav {

/// A moment: seconds since 1970-01-01 UTC, and the offset east of UTC of the zone in force then
/// (for telling the sysop the time as it was read there).
struct Instant {
  std::int64_t utc = 0;
  std::int32_t offset = 0;
  bool operator==(const Instant&) const = default;
};

/// Now, with the offset of the zone now in force (TZ, else the system's).
Instant InstantNow();

/// The calendar day of `utc` in the zone now in force, as YYYYMMDD (20261224).
int LocalDay(std::int64_t utc);

/// `utc` in the zone now in force: "2026-12-24 04:15:02 +0100".
std::string LocalText(std::int64_t utc);
/// The time of day of `utc` in the zone now in force: "04:15:02".
std::string LocalTimeOfDay(std::int64_t utc);

/// Whether an ad file last aged at `last` (utc 0: never) is due tonight at `now`: the day of now
/// is later than the day of its last ageing, both in the zone now in force.
bool DueTonight(std::int64_t last, std::int64_t now);

}  // namespace qav

#endif  // QAV_MAINT_NIGHT_CLOCK_H_
