#include "maint/expiry_pass.h"

#include <chrono>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "data/category.h"
#include "data/records.h"
#include "files/record_file.h"
#include "files/run_time_error.h"
#include "maint/live_ad_counter.h"
#include "maint/status_screen.h"

namespace qav {

namespace {

constexpr std::string_view kCreatingTemp = "Creating TEMP.DAT...";
constexpr std::string_view kSubtracting = "Subtracting \"1\" From Days Left!";
constexpr std::string_view kWritingRecord = "Writing Record To TEMP.DAT...";
constexpr std::string_view kClosingTemp = "Closing TEMP.DAT...";
constexpr std::string_view kRenamingTemp = "Renaming TEMP.DAT...";
constexpr std::string_view kCompleted = "Nightly Maintenance Is Completed!";
constexpr std::string_view kNoFile = "None...";

// About a hundred kilobytes: the block and the screen model stay in the processor's cache.
constexpr std::size_t kBlockRecords = kAdBlockRecords;
constexpr std::size_t kBlockBytes = kBlockRecords * AdRecord::kSize;

// How long a door that still holds the replaced file open is waited for, at most, per file.
constexpr int kLateAdPolls = 1000;
constexpr auto kLateAdPoll = std::chrono::milliseconds(1);

std::string StepText(std::string_view verb, std::string_view name) {
  std::string text(verb);
  text += name;
  text += "...";
  return text;
}

// The night's buffers, made once so the pass runs in the same memory for any file size.
struct Blocks {
  std::vector<std::uint8_t> ads = std::vector<std::uint8_t>(kBlockBytes);
  std::vector<std::uint8_t> survivors = std::vector<std::uint8_t>(kBlockBytes);
};

// Survivors wait in a block until it is full; TEMP.DAT is only a work copy until the rename.
class SurvivorWriter {
 public:
  SurvivorWriter(RecordFile& temp, std::span<std::uint8_t> block) : temp_(temp), block_(block) {}
  void Add(const std::uint8_t* ad) {
    std::memcpy(block_.data() + used_, ad, AdRecord::kSize);
    used_ += AdRecord::kSize;
    if (used_ == block_.size()) Flush();
  }
  void Flush() {
    if (used_ > 0) temp_.WriteBlock(block_.first(used_));
    used_ = 0;
  }

 private:
  RecordFile& temp_;
  std::span<std::uint8_t> block_;
  std::size_t used_ = 0;
};

// One ad file's night: its ads in TEMP.DAT's order, the names on the status line, the count.
struct AdFileWork {
  RecordFile& ads;
  SurvivorWriter& survivors;
  Blocks& blocks;
  std::string reading;
  std::uint64_t drops = 0;  // of the ads read so far, the expired ones
};

// The next `want` ads of the ad file into the block. A file cut under the pass gives fewer than
// it counted: that is a read error, never the end of the ads.
std::uint8_t* ReadAds(AdFileWork& work, std::size_t want) {
  work.ads.ReadWholeBlock(std::span(work.blocks.ads).first(want * AdRecord::kSize));
  return work.blocks.ads.data();
}

std::size_t NextBlock(std::uint64_t left) {
  return left < kBlockRecords ? static_cast<std::size_t>(left) : kBlockRecords;
}

// Every ad counted at the start, read front to back, aged, and kept or dropped. STATS.DAT is
// opened at the first drop, so a STATS.DAT the night cannot keep stops it here.
void AgeAds(Console& console, AdFileWork& work, std::uint64_t count, LiveAdCounter& counter) {
  std::uint8_t* ad = nullptr;
  std::size_t left_in_block = 0;
  for (std::uint64_t index = 0; index < count; ++index) {
    ShowStatus(console, work.reading);
    if (left_in_block == 0) {
      left_in_block = NextBlock(count - index);
      ad = ReadAds(work, left_in_block);
    }
    ShowStatus(console, kSubtracting);
    std::int16_t days = OneLess(LoadInt16(ad + AdRecord::kDaysLeftOffset));
    if (days > 0) {
      ShowStatus(console, kWritingRecord);
      StoreInt16(ad + AdRecord::kDaysLeftOffset, days);
      work.survivors.Add(ad);
    } else {
      if (work.drops++ == 0) counter.Open();
    }
    ad += AdRecord::kSize;
    --left_in_block;
  }
}

// Ads the door appended while the night worked on the file were not part of tonight: they go
// to TEMP.DAT as the door wrote them.
void CopyNewAds(Console& console, AdFileWork& work, std::uint64_t count) {
  while (work.ads.position() < count) {
    ShowStatus(console, work.reading);
    std::size_t want = NextBlock(count - work.ads.position());
    const std::uint8_t* ad = ReadAds(work, want);
    ShowStatus(console, kWritingRecord);
    for (std::size_t i = 0; i < want; ++i) work.survivors.Add(ad + i * AdRecord::kSize);
  }
  ShowStatus(console, kClosingTemp);
}

// TEMP.DAT on the disk with every ad the file holds: the size is looked at again after the
// sync, and the door's new ads copied, until a look finds nothing new. The rename follows at
// once; what the door writes in those few microseconds KeepLateAds finds in the old file.
void FinishWorkFile(Console& console, AdFileWork& work, RecordFile& temp) {
  bool synced = false;
  for (;;) {
    std::uint64_t count = work.ads.Count();
    if (count < work.ads.position()) Fail(kDiskReadError);
    if (count > work.ads.position()) {
      CopyNewAds(console, work, count);
      synced = false;
    } else if (synced) {
      return;
    } else {
      work.survivors.Flush();
      temp.Sync();
      synced = true;
    }
  }
}

// Ads the door wrote to the old file after the last look before the rename: to the end of the
// new file, where the door's own later ads go too.
void AppendLateAds(AdFileWork& work, RecordFile& file, std::uint64_t count) {
  while (work.ads.position() < count) {
    std::size_t want = NextBlock(count - work.ads.position());
    const std::uint8_t* ad = ReadAds(work, want);
    file.Seek(file.Count());
    file.WriteBlock(std::span(ad, want * AdRecord::kSize));
  }
  file.Sync();
}

// After the rename the old file has no name, but a door that opened it a moment before can
// still write to it: what it adds there is moved to the new file, looking again until no other
// handle holds the old one. Only a door that keeps it open longer than the wait writes past
// the night.
void KeepLateAds(AdFileWork& work, RecordFile& file) {
  for (int polls = 0;; ++polls) {
    bool last_look = polls == kLateAdPolls || !work.ads.InUseElsewhere();
    std::uint64_t count = work.ads.Count();
    if (count > work.ads.position()) AppendLateAds(work, file, count);
    if (last_look) return;
    std::this_thread::sleep_for(kLateAdPoll);
  }
}

void ExpireAdFile(Console& console, FileSystem& files, std::string_view name, Blocks& blocks,
                  LiveAdCounter& counter) {
  ShowFileName(console, name);
  ShowStatus(console, StepText("Opening ", name));
  RecordFile ads(files, AdRecord::kSize);
  ads.Open(name);
  ShowStatus(console, kCreatingTemp);
  // Whatever stands under the work file's name (a part of an interrupted night, a link planted
  // there) goes, and the new file is made where nothing is: no ad is written anywhere else.
  RecordFile temp(files, AdRecord::kSize);
  temp.CreateReplacement(ads, kTempFileName);
  SurvivorWriter survivors(temp, blocks.survivors);
  AdFileWork work{ads, survivors, blocks, StepText("Reading ", name)};
  AgeAds(console, work, ads.Count(), counter);
  // The ad file stays open for the door's last ads, and the old file goes away in the rename
  // itself: a sysop's ads are never without a file, whatever stops the run.
  ShowStatus(console, StepText("Closing ", name));
  ShowStatus(console, StepText("Erasing ", name));
  ShowStatus(console, kClosingTemp);
  FinishWorkFile(console, work, temp);
  ShowStatus(console, kRenamingTemp);
  temp.PutInPlace();
  // The counter follows the file now under the name, before anything else can stop the run.
  counter.Lower(work.drops);
  // Both files stay open over the rename: the old one for a door's last ads, the new one, now
  // the ad file, to take them.
  KeepLateAds(work, temp);
  temp.Close();
  ads.Close();
}

}  // namespace

void RunExpiryPass(Console& console, FileSystem& files) {
  Blocks blocks;
  LiveAdCounter counter(files);
  for (const Category& category : kCategoryTable) {
    ExpireAdFile(console, files, category.AdFileName, blocks, counter);
  }
  counter.Close();
  ShowStatus(console, kCompleted);
  // The file line keeps the status colour now: the green belongs to a file being worked on.
  ShowFileLine(console, kNoFile);
}

}  // namespace qav
