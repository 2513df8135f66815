#include "maint/ad_file_night.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <string>

#include "data/qav_directory.h"
#include "data/records.h"
#include "files/run_time_error.h"
#include "maint/door_guard.h"
#include "maint/late_ads.h"
#include "maint/status_screen.h"

namespace qav {

namespace {

constexpr std::string_view kCreatingTemp = "Creating TEMP.DAT...";
constexpr std::string_view kSubtracting = "Subtracting \"1\" From Days Left!";
constexpr std::string_view kWritingRecord = "Writing Record To TEMP.DAT...";
constexpr std::string_view kClosingTemp = "Closing TEMP.DAT...";
constexpr std::string_view kRenamingTemp = "Renaming TEMP.DAT...";

constexpr std::size_t kBlockBytes = kAdBlockRecords * AdRecord::kSize;
// What the night writes to TEMP.DAT at a time, or a multiple of it.
constexpr std::size_t kWriteUnit = 64 * 1024;
static_assert(kBlockBytes >= kWriteUnit + AdRecord::kSize);

// How long a door that came for an ad file the night is working on is given to let go again
// before the night leaves the file for later: a door appending opens, writes and closes in far
// less; a caller in the door holds it for minutes.
constexpr auto kGrace = std::chrono::milliseconds(100);
// How many doors the night lets in before one file's rename: a door that opens the file again
// and again without a pause has the file left for later, not the night going round.
constexpr int kMostLetIn = 50;
// How long the night looks for late ads in an old file whose doors it only hears, before it
// leaves the file kept for the next run.
constexpr auto kLateGrace = std::chrono::seconds(1);

std::string StepText(std::string_view verb, std::string_view name) {
  std::string text(verb);
  text += name;
  text += "...";
  return text;
}

std::size_t NextBlock(std::uint64_t left) {
  return left < kAdBlockRecords ? static_cast<std::size_t>(left) : kAdBlockRecords;
}

class AdFileNight final : public RenamedAdFile {
 public:
  AdFileNight(Night& night, std::string_view name, std::unique_ptr<HeldAdFile> held)
      : n_(night),
        name_(name),
        held_(held ? std::move(held) : nullptr),
        temp_(night.files, AdRecord::kSize),
        reading_(StepText("Reading ", name)),
        reading_status_(night.console.KeepStatusText(reading_)),
        subtracting_(night.console.KeepStatusText(kSubtracting)),
        writing_record_(night.console.KeepStatusText(kWritingRecord)) {}

  std::unique_ptr<HeldAdFile> Run();
  void Finish() override;

 private:
  RecordFile& Ads() { return held_->ads; }
  bool Open();
  void AgeAds(std::uint64_t count);
  std::uint8_t* WriteSurvivors(std::uint8_t* kept, bool last);
  void CopyNewAds();
  bool ReadyToRename();
  void NoteReplacement();
  void Settle();
  void KeepLateAds();
  std::unique_ptr<HeldAdFile> BackOff();

  Night& n_;
  std::string name_;
  std::unique_ptr<HeldAdFile> held_;
  std::optional<DoorGuard> guard_;
  RecordFile temp_;
  std::string reading_;
  // The texts shown for every ad, made ready once.
  const StatusText& reading_status_;
  const StatusText& subtracting_;
  const StatusText& writing_record_;
  std::uint64_t drops_ = 0;
  // What the pass has written to TEMP.DAT so far.
  std::uint64_t temp_bytes_ = 0;
  // The old file under its second name, for a night cut off while a door writes to it late.
  bool kept_ = false;
  // The night's hold on the new file before the rename: its write lease, or none to be had.
  Lease temp_lease_ = Lease::kNone;
};

// The ad file for reading, guarded: false when a door holds it open for writing and does not
// let go in a moment.
bool AdFileNight::Open() {
  if (!held_) {
    // Read through a read-only handle, for the lease; the look before the night made sure the
    // door could write it (a read-only one the night may not replace either).
    held_ = std::make_unique<HeldAdFile>(HeldAdFile{name_, RecordFile(n_.files, AdRecord::kSize)});
    Ads().OpenReadOnly(name_);
  }
  Ads().Seek(0);
  guard_.emplace(Ads().file(), n_.wait);
  if (!guard_->Begin(kGrace)) return false;
  if (guard_->kind() == Guard::kWatch) n_.heard_only.push_back(name_);
  if (guard_->kind() == Guard::kUnknown) n_.unguarded.push_back(name_);
  return true;
}

std::unique_ptr<HeldAdFile> AdFileNight::Run() {
  ShowFileName(n_.console, name_);
  ShowStatus(n_.console, StepText("Opening ", name_));
  if (!Open()) return BackOff();
  ShowStatus(n_.console, kCreatingTemp);
  // Whatever stands under the work file's name (a part of an interrupted night, a link planted
  // there) goes, and the new file is made where nothing is: no ad is written anywhere else.
  temp_.CreateReplacement(Ads(), kTempFileName);
  const std::uint64_t count = Ads().Count();
  AgeAds(count);
  // The ad file stays open for the door's last ads, and the old file goes away in the rename
  // itself: a sysop's ads are never without a file, whatever stops the run.
  ShowStatus(n_.console, StepText("Closing ", name_));
  ShowStatus(n_.console, StepText("Erasing ", name_));
  ShowStatus(n_.console, kClosingTemp);
  if (!ReadyToRename()) return BackOff();
  // TEMP.DAT has just been put on the disk: a door that looked up the file renamed before this
  // one by its old name has come for the old file by now.
  n_.FinishRenamed();
  ShowStatus(n_.console, kRenamingTemp);
  NoteReplacement();
  temp_.file().TakeName();
  Settle();
  n_.ads_aged += count;
  return nullptr;
}

void AdFileNight::Finish() {
  KeepLateAds();
  temp_.Close();
  // The lease goes with the handle.
  Ads().Close();
  guard_->End();
  guard_.reset();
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
      const std::size_t room = static_cast<std::size_t>(block + kBlockBytes - kept);
      left_in_read =
          static_cast<std::size_t>(std::min<std::uint64_t>(room / AdRecord::kSize, count - index));
      ad = kept;
      Ads().ReadWholeBlock(std::span(ad, left_in_read * AdRecord::kSize));
    }
    ShowStatus(n_.console, subtracting_);
    std::int16_t days = OneLess(LoadInt16(ad + AdRecord::kDaysLeftOffset));
    if (days > 0) {
      ShowStatus(n_.console, writing_record_);
      StoreInt16(ad + AdRecord::kDaysLeftOffset, days);
      // Ads are whole records apart: a survivor moved down never overlaps its new place.
      if (kept != ad) std::memcpy(kept, ad, AdRecord::kSize);
      kept += AdRecord::kSize;
    } else {
      ++drops_;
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
  const std::uint64_t count = Ads().Count();
  if (count < Ads().position()) Fail(kDiskReadError);
  while (Ads().position() < count) {
    ShowStatus(n_.console, reading_);
    std::size_t want = NextBlock(count - Ads().position());
    std::span<std::uint8_t> block = n_.ads.bytes().first(want * AdRecord::kSize);
    Ads().ReadWholeBlock(block);
    ShowStatus(n_.console, kWritingRecord);
    temp_.WriteBlock(block);
    ShowStatus(n_.console, kClosingTemp);
  }
}

// TEMP.DAT on the disk with every ad the file holds, and a last look that finds the file as
// TEMP.DAT has it and no door at it: the rename follows at once. A door that came meanwhile is
// let in, and given a moment to let go again; false when it does not (a caller holds the file).
// A door that comes again and again is let in so many times, then waits in its open through
// the rename: what it writes then is a late ad, moved to the new file after.
bool AdFileNight::ReadyToRename() {
  for (int let_in = 0;; ++let_in) {
    CopyNewAds();
    temp_.Sync();
    if (let_in == kMostLetIn || !guard_->DoorWrote()) break;
    guard_->LetIn();
    if (!guard_->Quiet(kGrace)) return false;
  }
  // Doors that open the new file once it has the name wait until the night lets them in: the
  // late ads of the old one go first, in the door's order.
  temp_lease_ = temp_.file().TakeWriteLease();
  return true;
}

// The replacement in the record, on the disk before the rename: the new file, what it drops,
// and the old file kept under a second name, so a night cut off from here on leaves the next
// run what it needs to make LiveAdCount exact and lose no late ad.
void AdFileNight::NoteReplacement() {
  // The record's replacements under way are tonight's from here on.
  n_.record.night = n_.started;
  AdFileEntry& entry = n_.record.File(name_);
  entry.replacing = AdFileEntry::Replacing{FileIdentity::Of(temp_.file().Facts()),
                                           static_cast<std::uint32_t>(drops_)};
  // An earlier night's old file that a door still wrote to keeps the name: tonight's is not
  // kept then.
  const bool earlier_kept = entry.kept.has_value();
  if (!earlier_kept) entry.kept = AdFileEntry::KeptOld{Ads().position() * AdRecord::kSize, 0, 0};
  n_.Commit();
  if (earlier_kept) return;
  kept_ = Ads().file().KeepAs(KeptOldName(name_));
  if (!kept_) entry.kept.reset();
}

// The ad file is the new one now; the record says so once its name is on the disk
// (Night::SettleRenames).
void AdFileNight::Settle() {
  ++n_.files_aged;
  n_.ads_expired += drops_;
}

// A door that came in the moment of the rename opened the old file, which has no name now but
// the kept one: what it writes there is moved to the end of the new file, before any other
// door may write there, looking again until its last writer has let go (or the wait runs out:
// the old file stays kept, and the next run moves the rest).
void AdFileNight::KeepLateAds() {
  const bool came = guard_->DoorCame();
  const bool leased = guard_->kind() == Guard::kLease;
  // Late ads go into a file whose name is on the disk, as the record then says.
  if (came || !leased) n_.SettleRenames();
  LateAds late(n_, name_, Ads().file(), temp_.file(), Ads().position() * AdRecord::kSize, kept_,
               temp_lease_);
  if (!came && leased) {
    late.Finish();
    return;
  }
  guard_->LetIn();
  // A door known to hold the old file for writing is waited for while the night's allowance
  // lasts. Where the doors are only heard, one that had the file open since before the night
  // is not known to be there at all: the old file stays kept, whatever was heard, and the next
  // run moves what a door wrote to it since.
  const auto until = std::chrono::steady_clock::now() + kLateGrace;
  for (;;) {
    // Looked at before the move: what a writer wrote before it let go is moved.
    const bool last_look = !guard_->StillWritten();
    const bool moved = late.Move();
    if (moved && last_look) {
      if (!leased && kept_) return;
      break;
    }
    if (late.Wanted() && moved) {
      // The door that wants the new file may be the one that has just let go of the old: what
      // it wrote there before it came goes in first.
      if (!guard_->StillWritten()) continue;
      late.LetIn();
    }
    const auto now = std::chrono::steady_clock::now();
    if ((!leased && now >= until) ||
        !n_.wait.Wait(leased
                          ? std::chrono::hours(24)
                          : std::chrono::duration_cast<std::chrono::milliseconds>(until - now))) {
      late.LetIn();
      if (kept_ && !leased) return;  // the next run moves the rest
      n_.notes.push_back(Ads().file().WriterOf() + " still writes to the " + name_ +
                         " that tonight's night replaced; " +
                         (kept_ ? "it is kept as " + KeptOldName(name_) +
                                      ", and the next run moves what it writes there"
                                : std::string("what it writes there from now on is lost")));
      return;
    }
  }
  late.Finish();
}

// Nothing of the file changed: TEMP.DAT goes with its handle, the lease with the guard.
std::unique_ptr<HeldAdFile> AdFileNight::BackOff() {
  guard_->End();
  guard_.reset();
  return std::move(held_);
}

}  // namespace

Night::Night(Console& console_in, FileSystem& files_in, NightRecordFile& record_file_in,
             NightRecord record_in, NightWait& wait_in, Instant started_in)
    : console(console_in),
      files(files_in),
      record_file(record_file_in),
      record(std::move(record_in)),
      wait(wait_in),
      started(started_in),
      ads(kBlockBytes) {}

// A night that ends early lets the file renamed last go with its handles, its old file kept
// under its second name for the next run.
Night::~Night() = default;

void Night::FinishRenamed() {
  // Taken first: finishing may settle the renames, which finishes nothing twice.
  if (std::unique_ptr<RenamedAdFile> file = std::move(renamed)) file->Finish();
}

void Night::SettleRenames() {
  bool any = false;
  for (AdFileEntry& entry : record.files) any = any || entry.replacing.has_value();
  if (any) {
    record_file.SyncDirectory();
    // Every replacement the record names was tonight's, and its rename came (a failed one ends
    // the run).
    for (AdFileEntry& entry : record.files) {
      if (!entry.replacing) continue;
      entry.aged = started;
      record.stats.owed += entry.replacing->drops;
      entry.replacing.reset();
    }
  }
  FinishRenamed();
}

std::unique_ptr<HeldAdFile> AgeAdFile(Night& night, std::string_view name,
                                      std::unique_ptr<HeldAdFile> held) {
  auto file = std::make_unique<AdFileNight>(night, name, std::move(held));
  std::unique_ptr<HeldAdFile> later = file->Run();
  if (!later) night.renamed = std::move(file);
  return later;
}

}  // namespace qav
