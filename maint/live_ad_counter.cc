#include "maint/live_ad_counter.h"

#include "data/records.h"
#include "files/run_time_error.h"

namespace qav {

LiveAdCounter::~LiveAdCounter() {
  if (mapped_ != nullptr) files_.Unmap(mapped_, StatsRecord::kSize);
  if (handle_ >= 0) files_.Close(handle_);
}

void LiveAdCounter::Open(Where where) {
  int handle = -1;
  if (int code = files_.Open(kStatsFileName, Access::kReadWrite, &handle)) Fail(code, where);
  handle_ = handle;
  StatsRecord record;
  std::size_t got = 0;
  if (int code = files_.Read(handle_, 0, record.bytes.data(), StatsRecord::kSize, &got))
    Fail(code, where);
  if (got < StatsRecord::kSize) Fail(kDiskReadError, where);
  // Without a mapping the counter is read and written with a call each, as any record.
  std::uint8_t* mapped = nullptr;
  if (files_.MapShared(handle_, StatsRecord::kSize, &mapped) == 0) mapped_ = mapped;
}

void LiveAdCounter::Lower(Where where) {
  if (handle_ < 0) Open(where);
  if (mapped_ != nullptr) {
    std::uint8_t* count = mapped_ + StatsRecord::kLiveAdCountOffset;
    StoreInt16(count, OneLess(LoadInt16(count)));
    return;
  }
  StatsRecord record;
  std::size_t got = 0;
  if (int code = files_.Read(handle_, 0, record.bytes.data(), StatsRecord::kSize, &got))
    Fail(code, where);
  if (got < StatsRecord::kSize) Fail(kDiskReadError, where);
  record.SetLiveAdCount(OneLess(record.LiveAdCount()));
  if (int code = files_.Write(handle_, 0, record.bytes.data(), StatsRecord::kSize))
    Fail(code, where);
}

void LiveAdCounter::Close(Where where) {
  if (handle_ < 0) return;
  if (mapped_ != nullptr) files_.Unmap(mapped_, StatsRecord::kSize);
  mapped_ = nullptr;
  int handle = handle_;
  handle_ = -1;
  if (int code = files_.Close(handle)) Fail(code, where);
}

}  // namespace qav
