#include "maint/ad_file_night.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "data/records.h"
#include "files/run_time_error.h"
#include "maint/status_screen.h"

namespace qav {

namespace {

constexpr std::string_view kCreatingTemp = "Creating TEMP.DAT...";
constexpr std::string_view kSubtracting = "Subtracting \"1\" From Days Left!";
constexpr std::string_view kWritingRecord = "Writing Record To TEMP.DAT...";
constexpr std::string_view kClosingTemp = "Closing TEMP.DAT...";
constexpr std::string_view kRenamingTemp = "Renaming TEMP.DAT...";

constexpr std::size_t kBlockBytes = kAdBlockRecords * AdRecord::kSize;
// What the night writes to TEMP.DAT at a time.
constexpr std::size_t kWriteUnit = 128 * 1024;
static_assert(kBlockBytes >= kWriteUnit + AdRecord::kSize);

// How long a door that came for an ad file the night is working on is given to let go again
// before the night leaves the file for later: a door appending opens, writes and closes in far
// less; a caller in the door holds it for minutes.
constexpr auto kLeaseGrace = std::chrono::milliseconds(100);
// How many doors the night lets in before one file's final look: a door that opens the file
// again and again without a pause has the file left for later, not the night going round.
constexpr int kMostLetIn = 50;

std::string StepText(std::string_view verb, std::string_view name) {
  std::string text(verb);
  text += name;
  text += "...";
  return text;
}

std::size_t NextBlock(std::uint64_t left) {
  return left < kAdBlockRecords ? static_cast<std::size_t>(left) : kAdBlockRecords;
}

// The lease, asked for again while a door that came for the file lets go of it.
Lease TakeLeaseWithin(RecordFile& ads, NightWait& wait) {
  const auto until = std::chrono::steady_clock::now() + kLeaseGrace;
  for (;;) {
    Lease lease = ads.file().TakeReadLease();
    if (lease != Lease::kBusy || std::chrono::steady_clock::now() >= until || !wait.Pause())
      return lease;
  }
}

class AdFileNight {
 public:
  AdFileNight(Night& night, std::string_view name, std::optional<RecordFile> ads, Lease lease)
      : n_(night),
        name_(name),
        ads_(ads ? std::move(*ads) : RecordFile(night.files, AdRecord::kSize)),
        lease_(lease),
        temp_(night.files, AdRecord::kSize),
        writable_(night.files, AdRecord::kSize),
        reading_(StepText("Reading ", name)),
        reading_status_(night.console.KeepStatusText(reading_)),
        subtracting_(night.console.KeepStatusText(kSubtracting)),
        writing_record_(night.console.KeepStatusText(kWritingRecord)) {}

  std::unique_ptr<HeldAdFile> Run();

 private:
  enum class LeaseNow { kHeld, kGivenUp, kNone };

  void Open();
  void AgeAds(std::uint64_t count);
  std::uint8_t* ReadAds(std::size_t want);
  std::uint8_t* WriteSurvivors(std::uint8_t* kept, bool last);
  void CopyNewAds();
  bool ReadyToRename();
  bool TakeLeaseBack();
  void GiveUpLeaseIfBroken();
  bool Prepare();
  bool LockWholeFile();
  void Settle();
  void KeepLateAds();
  bool StillWritten();
  void AppendLateAds(std::uint64_t count);
  std::unique_ptr<HeldAdFile> BackOff();

  Night& n_;
  std::string name_;
  RecordFile ads_;
  Lease lease_;
  LeaseNow held_ = LeaseNow::kNone;
  RecordFile temp_;
  // Where the host gives no lease: the ad file for reading and writing, to lock it.
  RecordFile writable_;
  std::string reading_;
  // The texts shown for every ad, made ready once.
  const StatusText& reading_status_;
  const StatusText& subtracting_;
  const StatusText& writing_record_;
  std::uint64_t drops_ = 0;
  // What the pass has written to TEMP.DAT so far.
  std::uint64_t temp_bytes_ = 0;
  bool synced_ = false;
  bool prepared_ = false;
  bool locked_ = false;
  int let_in_ = 0;
  std::optional<FileFacts> stats_mark_;
  // The file's entry in the record before this night's replacement was written into it.
  std::optional<AgedFile> entry_before_;
  // Why the file goes back for later when no writer of it is the cause.
  std::string reason_;
};

void AdFileNight::Open() {
  if (!ads_.is_open()) {
    // Read through a read-only handle, for the lease; but a file the door could not write (a
    // read-only one above all) the night may not replace either.
    FileFacts facts;
    if (FileStatus status = n_.files.Examine(name_, &facts); !status.ok()) Fail(status);
    ads_.OpenReadOnly(name_);
    lease_ = TakeLeaseWithin(ads_, n_.wait);
  }
  ads_.Seek(0);
  held_ = lease_ == Lease::kHeld ? LeaseNow::kHeld : LeaseNow::kNone;
  if (lease_ == Lease::kNone) writable_.Open(name_);
}

std::unique_ptr<HeldAdFile> AdFileNight::Run() {
  ShowFileName(n_.console, name_);
  ShowStatus(n_.console, StepText("Opening ", name_));
  Open();
  if (lease_ == Lease::kBusy) return BackOff();
  ShowStatus(n_.console, kCreatingTemp);
  // Whatever stands under the work file's name (a part of an interrupted night, a link planted
  // there) goes, and the new file is made where nothing is: no ad is written anywhere else.
  temp_.CreateReplacement(ads_, kTempFileName);
  const std::uint64_t count = ads_.Count();
  AgeAds(count);
  // The ad file stays open for the door's last ads, and the old file goes away in the rename
  // itself: a sysop's ads are never without a file, whatever stops the run.
  ShowStatus(n_.console, StepText("Closing ", name_));
  ShowStatus(n_.console, StepText("Erasing ", name_));
  ShowStatus(n_.console, kClosingTemp);
  if (!ReadyToRename()) return BackOff();
  temp_.PutInPlace();
  Settle();
  n_.ads_aged += count;
  // The night's own handle for writing must not count as a door at the old file.
  if (writable_.is_open()) writable_.Close();
  KeepLateAds();
  temp_.Close();
  ads_.Close();
  return nullptr;
}

// The next `want` ads of the ad file into the block. A file cut under the pass gives fewer than
// it counted: that is a read error, never the end of the ads.
std::uint8_t* AdFileNight::ReadAds(std::size_t want) {
  ads_.ReadWholeBlock(n_.ads.bytes().first(want * AdRecord::kSize));
  return n_.ads.bytes().data();
}

// Every ad counted at the start, read front to back, aged, and kept or dropped. A door that
// comes for the file meanwhile is let in at once: what it appends is copied after.
//
// The survivors gather at the block's front, in their order, each read filling the room after
// them; when a read's last ad is done, whole units of them go to TEMP.DAT and what is left over
// moves to the front. The page cache makes each such write, of a power of two at a multiple of
// it, one large piece of memory, and a night of many small pieces costs the kernel a good part
// more. TEMP.DAT is only a work copy until the rename.
void AdFileNight::AgeAds(std::uint64_t count) {
  std::uint8_t* const block = n_.ads.bytes().data();
  std::uint8_t* ad = nullptr;
  std::uint8_t* kept = block;
  std::size_t left_in_read = 0;
  for (std::uint64_t index = 0; index < count; ++index) {
    ShowStatus(n_.console, reading_status_);
    if (left_in_read == 0) {
      GiveUpLeaseIfBroken();
      const std::size_t room = static_cast<std::size_t>(block + kBlockBytes - kept);
      left_in_read =
          static_cast<std::size_t>(std::min<std::uint64_t>(room / AdRecord::kSize, count - index));
      ad = kept;
      ads_.ReadWholeBlock(std::span(ad, left_in_read * AdRecord::kSize));
    }
    ShowStatus(n_.console, subtracting_);
    std::int16_t days = OneLess(LoadInt16(ad + AdRecord::kDaysLeftOffset));
    if (days > 0) {
      ShowStatus(n_.console, writing_record_);
      StoreInt16(ad + AdRecord::kDaysLeftOffset, days);
      // Ads are whole records apart: a survivor moved down never overlaps its new place.
      if (kept != ad) std::memcpy(kept, ad, AdRecord::kSize);
      kept += AdRecord::kSize;
    } else if (drops_++ == 0) {
      // STATS.DAT is opened at the file's first drop: one the night cannot keep stops it here,
      // the ad file unchanged.
      n_.counter.Open();
    }
    ad += AdRecord::kSize;
    if (--left_in_read == 0) kept = WriteSurvivors(kept, index + 1 == count);
  }
  temp_.Seek(temp_bytes_ / AdRecord::kSize);
}

// The survivors at the block's front up to `kept` written in whole units, or all of them after
// the file's last ad; returns where the next survivor goes.
std::uint8_t* AdFileNight::WriteSurvivors(std::uint8_t* kept, bool last) {
  std::uint8_t* const block = n_.ads.bytes().data();
  const std::size_t gathered = static_cast<std::size_t>(kept - block);
  const std::size_t written = last ? gathered : gathered / kWriteUnit * kWriteUnit;
  if (written == 0) return kept;
  temp_.file().WriteAt(temp_bytes_, block, written);
  temp_bytes_ += written;
  std::memmove(block, block + written, gathered - written);
  return block + (gathered - written);
}

// Ads the door appended while the night worked on the file were not part of tonight: they go
// to TEMP.DAT as the door wrote them.
void AdFileNight::CopyNewAds() {
  const std::uint64_t count = ads_.Count();
  if (count < ads_.position()) Fail(kDiskReadError);
  while (ads_.position() < count) {
    ShowStatus(n_.console, reading_);
    std::size_t want = NextBlock(count - ads_.position());
    const std::uint8_t* ad = ReadAds(want);
    ShowStatus(n_.console, kWritingRecord);
    temp_.WriteBlock(std::span(ad, want * AdRecord::kSize));
    synced_ = false;
    ShowStatus(n_.console, kClosingTemp);
  }
}

void AdFileNight::GiveUpLeaseIfBroken() {
  if (held_ != LeaseNow::kHeld || !ads_.file().LeaseBroken()) return;
  ads_.file().ReleaseLease();
  held_ = LeaseNow::kGivenUp;
}

// A door let in has let go again, or the file goes back for later.
bool AdFileNight::TakeLeaseBack() {
  if (held_ != LeaseNow::kGivenUp) return true;
  if (++let_in_ > kMostLetIn) return false;
  Lease lease = TakeLeaseWithin(ads_, n_.wait);
  if (lease == Lease::kBusy) return false;
  held_ = lease == Lease::kHeld ? LeaseNow::kHeld : LeaseNow::kNone;
  return true;
}

// TEMP.DAT on the disk with every ad the file holds, its replacement in the record, and every
// look done again after anything changed, until one finds the file as TEMP.DAT has it and no
// door at it: the rename follows at once.
bool AdFileNight::ReadyToRename() {
  for (;;) {
    CopyNewAds();
    if (!TakeLeaseBack()) return false;
    if (!synced_) {
      temp_.Sync();
      synced_ = true;
    } else if (held_ == LeaseNow::kHeld && ads_.file().LeaseBroken()) {
      GiveUpLeaseIfBroken();
    } else if (!prepared_) {
      if (!Prepare()) return false;
      prepared_ = true;
    } else if (writable_.is_open() && !locked_) {
      if (!LockWholeFile()) return false;
      locked_ = true;
    } else if (ads_.Count() == ads_.position()) {
      return true;
    }
  }
}

// STATS.DAT locked, then the replacement written into the record with what it owes, the new
// file's identity and STATS.DAT's mark, and on the disk before the rename: a run killed from
// here on leaves the next run what it needs to make LiveAdCount exact.
bool AdFileNight::Prepare() {
  ShowStatus(n_.console, kRenamingTemp);
  if (drops_ > 0) {
    stats_mark_ = n_.counter.Hold(n_.wait);
    if (!stats_mark_) {
      reason_ = "STATS.DAT is locked by " + n_.counter.holder();
      return false;
    }
  }
  auto found = n_.record.files.find(name_);
  if (found != n_.record.files.end()) entry_before_ = found->second;
  AgedFile& entry = n_.record.files[name_];
  std::optional<std::uint64_t> stats_bytes;
  if (stats_mark_) stats_bytes = StatsNumber(n_.counter.held_record());
  entry.replacing =
      AgedFile::Replacing{n_.Now(), drops_, temp_.file().Facts(), stats_mark_, stats_bytes};
  WriteNightRecord(n_.files, n_.record);
  return true;
}

// Without a lease, a door that locks its record writes is kept out of the final look and the
// rename by a lock on the whole file.
bool AdFileNight::LockWholeFile() {
  while (writable_.file().LockRange(0, 0) != 0) {
    if (!n_.wait.Pause()) return false;
  }
  return true;
}

// The ad file is the new one now: its drops come off LiveAdCount, and the record takes it as
// aged tonight the next time it is written.
void AdFileNight::Settle() {
  if (drops_ > 0) n_.counter.Lower(drops_, *stats_mark_);
  if (locked_) writable_.file().UnlockRange(0, 0);
  locked_ = false;
  AgedFile& entry = n_.record.files[name_];
  entry.aged = entry.replacing->night;
  entry.replacing.reset();
  ++n_.files_aged;
  n_.ads_expired += drops_;
}

// The rename went through with a door waiting in its open: it opened the old file, which has
// no name now. What it writes there is moved to the end of the new file, where the door's own
// later ads go too, looking again until its last writer has let go (or the wait runs out).
void AdFileNight::KeepLateAds() {
  if (held_ == LeaseNow::kHeld) {
    const bool broken = ads_.file().LeaseBroken();
    ads_.file().ReleaseLease();
    if (!broken) return;
  }
  for (;;) {
    // Looked at after the look for writers: what a writer wrote before it let go is counted.
    const bool last_look = !StillWritten();
    const std::uint64_t count = ads_.Count();
    if (count > ads_.position()) AppendLateAds(count);
    if (last_look) return;
    if (!n_.wait.Pause()) {
      n_.late_writers.push_back(ads_.file().WriterOf() + " still writes to the " + name_ +
                                " that tonight's night replaced; what it writes there from now "
                                "on is lost");
      return;
    }
  }
}

bool AdFileNight::StillWritten() {
  if (lease_ == Lease::kNone) return ads_.file().InUseElsewhere();
  return ads_.file().TakeReadLease() == Lease::kBusy;
}

void AdFileNight::AppendLateAds(std::uint64_t count) {
  while (ads_.position() < count) {
    std::size_t want = NextBlock(count - ads_.position());
    const std::uint8_t* ad = ReadAds(want);
    temp_.AppendBlock(std::span(ad, want * AdRecord::kSize));
  }
  temp_.Sync();
}

// Nothing of the file changed: TEMP.DAT goes with its handle, STATS.DAT's lock is let go, and
// the record's replacement (on the disk, it names a file that never took the name) is dropped.
std::unique_ptr<HeldAdFile> AdFileNight::BackOff() {
  if (prepared_) {
    if (entry_before_) {
      n_.record.files[name_] = *entry_before_;
    } else {
      n_.record.files.erase(name_);
    }
  }
  n_.counter.LetGo();
  if (locked_) writable_.file().UnlockRange(0, 0);
  if (held_ == LeaseNow::kHeld) ads_.file().ReleaseLease();
  return std::make_unique<HeldAdFile>(HeldAdFile{name_, std::move(ads_), std::move(reason_)});
}

}  // namespace

Night::Night(Console& console_in, FileSystem& files_in, NightRecord& record_in,
             LiveAdCounter& counter_in, NightWait& wait_in, LocalMoment started_in,
             LocalMoment (*clock_in)())
    : console(console_in),
      files(files_in),
      record(record_in),
      counter(counter_in),
      wait(wait_in),
      started(std::move(started_in)),
      clock(clock_in),
      ads(kBlockBytes) {}

LocalMoment Night::Now() const { return {started.date, clock().time}; }

std::unique_ptr<HeldAdFile> AgeAdFile(Night& night, std::string_view name,
                                      std::optional<RecordFile> ads, Lease lease) {
  AdFileNight file(night, name, std::move(ads), lease);
  return file.Run();
}

}  // namespace qav
