#include "maint/expiry_pass.h"

#include <cstring>
#include <span>
#include <string>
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

// Every ad of one file read front to back, aged by a day, and kept or dropped.
void AgeAds(Console& console, RecordFile& ads, std::uint64_t count, std::string_view reading,
            Blocks& blocks, SurvivorWriter& survivors, LiveAdCounter& counter) {
  std::size_t in_block = 0;
  std::size_t next = 0;
  for (std::uint64_t index = 0; index < count; ++index) {
    ShowStatus(console, reading);
    if (next == in_block) {
      // Only the records counted at the start: ads the door appends meanwhile wait for tomorrow.
      std::uint64_t left = count - index;
      std::size_t want = left < kBlockRecords ? static_cast<std::size_t>(left) : kBlockRecords;
      in_block = ads.ReadBlock(std::span(blocks.ads).first(want * AdRecord::kSize));
      next = 0;
      if (in_block == 0) Fail(kDiskReadError);
    }
    std::uint8_t* ad = blocks.ads.data() + next++ * AdRecord::kSize;
    ShowStatus(console, kSubtracting);
    std::int16_t days = OneLess(LoadInt16(ad + AdRecord::kDaysLeftOffset));
    if (days > 0) {
      ShowStatus(console, kWritingRecord);
      StoreInt16(ad + AdRecord::kDaysLeftOffset, days);
      survivors.Add(ad);
    } else {
      counter.Lower();
    }
  }
}

void ExpireAdFile(Console& console, FileSystem& files, std::string_view name, Blocks& blocks,
                  LiveAdCounter& counter) {
  ShowFileName(console, name);
  ShowStatus(console, StepText("Opening ", name));
  RecordFile ads(files, AdRecord::kSize);
  ads.Open(name);
  ShowStatus(console, kCreatingTemp);
  RecordFile temp(files, AdRecord::kSize);
  temp.Create(kTempFileName);
  SurvivorWriter survivors(temp, blocks.survivors);
  AgeAds(console, ads, ads.Count(), StepText("Reading ", name), blocks, survivors, counter);
  ShowStatus(console, StepText("Closing ", name));
  ads.Close();
  // The old file goes away in the rename below, in the same step that brings the new one: a
  // sysop's ads are never without a file, whatever stops the run.
  ShowStatus(console, StepText("Erasing ", name));
  ShowStatus(console, kClosingTemp);
  survivors.Flush();
  temp.Sync();
  temp.Close();
  ShowStatus(console, kRenamingTemp);
  RecordFile::Replace(files, kTempFileName, name);
}

}  // namespace

void RunExpiryPass(Console& console, FileSystem& files) {
  Blocks blocks;
  LiveAdCounter counter(files);
  for (const Category& category : CategoryTable) {
    ExpireAdFile(console, files, category.AdFileName, blocks, counter);
  }
  counter.Close();
  ShowStatus(console, kCompleted);
  // The file line keeps the status colour now: the green belongs to a file being worked on.
  ShowFileLine(console, kNoFile);
}

}  // namespace qav
