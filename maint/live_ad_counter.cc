#include "maint/live_ad_counter.h"

#include "data/records.h"
#include "files/run_time_error.h"

namespace qav {

LiveAdCounter::~LiveAdCounter() {
  if (mapped_ != nullptr) stats_.Unmap(mapped_, StatsRecord::kSize);
}

void LiveAdCounter::Open(Where where) {
  stats_.Open(kStatsFileName, Access::kReadWrite, where);
  StatsRecord record;
  stats_.ReadAllAt(0, record.bytes.data(), StatsRecord::kSize, where);
  // Without a mapping the counter is read and written with a call each, as any record.
  std::uint8_t* mapped = nullptr;
  if (stats_.MapShared(StatsRecord::kSize, &mapped) == kOk) mapped_ = mapped;
}

void LiveAdCounter::Lower(Where where) {
  if (!stats_.is_open()) Open(where);
  if (mapped_ != nullptr) {
    std::uint8_t* count = mapped_ + StatsRecord::kLiveAdCountOffset;
    StoreInt16(count, OneLess(LoadInt16(count)));
    return;
  }
  StatsRecord record;
  stats_.ReadAllAt(0, record.bytes.data(), StatsRecord::kSize, where);
  record.SetLiveAdCount(OneLess(record.LiveAdCount()));
  stats_.WriteAt(0, record.bytes.data(), StatsRecord::kSize, where);
}

void LiveAdCounter::Close(Where where) {
  if (!stats_.is_open()) return;
  if (mapped_ != nullptr) stats_.Unmap(mapped_, StatsRecord::kSize);
  mapped_ = nullptr;
  stats_.Close(where);
}

}  // namespace qav
