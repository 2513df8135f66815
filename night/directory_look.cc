#include "night/directory_look.h"

#include <vector>

#include "data/category.h"
#include "data/qav_directory.h"
#include "data/records.h"
#include "files/file.h"
#include "files/record_file.h"
#include "night/kept_files.h"
#include "night/stats_read.h"

namespace qav {

namespace {

// The night holds this many ads at a time when it counts them.
constexpr std::size_t kCountBlock = 320;

FileLook Look(FileSystem& files, std::string_view name) {
  FileLook look;
  look.name = std::string(name);
  look.status = files.Examine(name, &look.facts);
  return look;
}

// Every ad read, its expiry tonight told as the night tells it.
AdCount CountAds(RecordFile& ads, std::uint64_t size) {
  AdCount count;
  count.torn = size % AdRecord::kSize;
  std::vector<std::uint8_t> block(kCountBlock * AdRecord::kSize);
  while (std::size_t got = ads.ReadBlock(block)) {
    for (std::size_t i = 0; i < got; ++i) {
      const std::uint8_t* ad = block.data() + i * AdRecord::kSize;
      if (OneLess(LoadInt16(ad + AdRecord::kDaysLeftOffset)) <= 0) ++count.expiring;
    }
    count.ads += got;
  }
  return count;
}

// Whether a door writes the file: a read lease asked for and given up at once tells, where the
// host gives one.
void LookForWriter(File& file, FileLook& look) {
  Lease lease = file.TakeReadLease();
  if (lease == Lease::kGranted) file.ReleaseLease();
  look.guard = lease == Lease::kNone ? Guard::kWatch : Guard::kLease;
  if (lease == Lease::kBusy) look.writer = file.WriterOf();
}

void LookCloser(FileSystem& files, FileLook& look, bool ad_file) {
  if (!look.status.ok()) return;
  RecordFile file(files, ad_file ? AdRecord::kSize : StatsRecord::kSize);
  if (!file.file().TryOpen(look.name, Access::kReadOnly).ok()) return;
  if (ad_file) look.count = CountAds(file, look.facts.size);
  LookForWriter(file.file(), look);
  file.Close();
}

// STATS.DAT's six bytes, a moment's short file (the door cutting it to write it anew) read
// again; none when it stays short.
std::optional<StatsRecord> ReadStatsBytes(FileSystem& files, FileLook& stats) {
  if (!stats.status.ok()) return std::nullopt;
  File file(files);
  if (FileStatus opened = file.TryOpen(stats.name, Access::kReadOnly); !opened.ok()) {
    stats.status = opened;
    return std::nullopt;
  }
  DoorWatch watch;
  std::optional<StatsRecord> record = TryReadStats(file, watch);
  file.Close();
  return record;
}

}  // namespace

DirectoryLook LookAtDirectory(FileSystem& files, const NightRecord& record, const Instant& now,
                              LookDepth depth) {
  DirectoryLook look;
  look.record = record;
  look.now = now;
  bool missing = false;
  // The files the night rewrites, as the directory's table has them: the ad files, then
  // STATS.DAT.
  for (const std::string& name : NightDoorFiles()) {
    FileLook file = Look(files, name);
    if (name == kStatsFileName) {
      look.stats = std::move(file);
      break;
    }
    missing = missing || file.status.code == kFileNotFound;
    if (depth == LookDepth::kDryRun) LookCloser(files, file, /*ad_file=*/true);
    if (record.File(name).kept) file.kept_old = LookAtKeptOld(files, name);
    look.ad_files.push_back(std::move(file));
  }
  look.stats_bytes = ReadStatsBytes(files, look.stats);
  if (depth == LookDepth::kDryRun) LookCloser(files, look.stats, /*ad_file=*/false);
  // TEMP.DAT matters only beside a missing ad file: a night that finds them all reads no
  // listing for it.
  if (missing) look.temp_present = files.Probe(kTempFileName) != FileKind::kNone;
  return look;
}

}  // namespace qav
