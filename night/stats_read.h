#ifndef QAV_NIGHT_STATS_READ_H_
#define QAV_NIGHT_STATS_READ_H_

#include <optional>

#include "data/records.h"
#include "files/door_watch.h"
#include "files/file.h"

namespace qav {

/// STATS.DAT's six bytes through `stats`. The door rewrites STATS.DAT by cutting it and writing
/// its six bytes: a read that meets the file cut waits a moment for them, woken by `watch`
/// when the door writes. A file that stays short is what a full disk left: 100.
StatsRecord ReadStats(File& stats, DoorWatch& watch);
/// As ReadStats, but nullopt for a file that stays short.
std::optional<StatsRecord> TryReadStats(File& stats, DoorWatch& watch);

}  // namespace qav

#endif  // QAV_NIGHT_STATS_READ_H_
