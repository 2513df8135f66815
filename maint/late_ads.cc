#include "maint/late_ads.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "data/qav_directory.h"
#include "data/records.h"
#include "files/run_time_error.h"
#include "maint/door_guard.h"

namespace qav {

namespace {

// Half the night's block: what is read, and what is read back to be compared, at a time.
constexpr std::size_t kPiece = kAdBlockRecords / 2 * AdRecord::kSize;

// Whether `a` from `a_at` and `b` from `b_at` hold the same `bytes` bytes.
bool SameBytes(Night& night, File& a, std::uint64_t a_at, File& b, std::uint64_t b_at,
               std::uint64_t bytes) {
  std::span<std::uint8_t> block = night.ads.bytes();
  for (std::uint64_t done = 0; done < bytes;) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, bytes - done));
    if (a.ReadAt(a_at + done, block.data(), piece) != piece) return false;
    if (b.ReadAt(b_at + done, block.data() + kPiece, piece) != piece) return false;
    if (std::memcmp(block.data(), block.data() + kPiece, piece) != 0) return false;
    done += piece;
  }
  return true;
}

}  // namespace

LateAds::LateAds(Night& night, std::string_view name, File& old_file, File& new_file,
                 std::uint64_t copied, bool noted, Lease held)
    : night_(night),
      name_(name),
      old_(old_file),
      new_(new_file),
      noted_(noted),
      held_(held != Lease::kBusy),
      leases_(held != Lease::kNone),
      copied_(copied) {}

LateAds::~LateAds() {
  if (watch_ >= 0) night_.wait.watch().Remove(watch_);
}

std::uint64_t LateAds::copied() const { return copied_; }

void LateAds::Listen() {
  if (watch_ < 0) watch_ = new_.Watch(night_.wait.watch());
}

void LateAds::Copy(std::uint64_t from, std::uint64_t bytes, std::uint64_t at) {
  std::span<std::uint8_t> block = night_.ads.bytes();
  for (std::uint64_t done = 0; done < bytes;) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, bytes - done));
    old_.ReadAllAt(from + done, block.data(), piece);
    if (leases_) {
      new_.WriteAt(at + done, block.data(), piece);
    } else {
      new_.Append(block.data(), piece);
    }
    done += piece;
  }
}

bool LateAds::Move() {
  const std::uint64_t size = old_.Size();
  if (size < copied_) Fail(FileStatus{kDiskReadError, "read", old_.path(), "the file was cut"});
  const std::uint64_t whole = (size - copied_) / AdRecord::kSize * AdRecord::kSize;
  if (whole == 0) return true;
  if (!held_) {
    Lease lease = leases_ ? new_.TakeWriteLease() : Lease::kNone;
    if (lease == Lease::kBusy) {
      // Heard from before the lease is asked for again: the door's close ends the wait.
      Listen();
      lease = new_.TakeWriteLease();
    }
    if (lease == Lease::kBusy) return false;
    leases_ = lease == Lease::kGranted;
    held_ = true;
  }
  const std::uint64_t at = new_.Size();
  if (noted_) {
    Entry().kept = AdFileEntry::KeptOld{copied_, at, whole};
    night_.Commit();
  }
  Copy(copied_, whole, at);
  new_.SyncData();
  // Read back before any door may write there: the move is the door's ads, byte for byte.
  if (leases_ && !SameBytes(night_, old_, copied_, new_, at, whole)) {
    Fail(FileStatus{kDiskWriteError, "write", new_.path(),
                    "the late ads moved into it read back otherwise"});
  }
  copied_ += whole;
  if (noted_) {
    Entry().kept = AdFileEntry::KeptOld{copied_, 0, 0};
    night_.Commit();
  }
  return true;
}

void LateAds::LetIn() {
  if (!held_) return;
  // The door let in is heard letting go.
  Listen();
  GiveUp();
}

void LateAds::GiveUp() {
  if (!held_) return;
  if (leases_) new_.ReleaseLease();
  held_ = false;
}

bool LateAds::Wanted() { return held_ && leases_ && new_.LeaseBroken(); }

void LateAds::SetTornTailAside(std::uint64_t from, std::uint64_t bytes) {
  std::span<std::uint8_t> block = night_.ads.bytes().first(static_cast<std::size_t>(bytes));
  old_.ReadAllAt(from, block.data(), block.size());
  const std::string aside = TornTailName(name_);
  File torn(night_.files);
  if (FileStatus found = torn.TryOpen(aside, Access::kReadWrite); !found.ok()) {
    if (found.code != kFileNotFound) Fail(found);
    if (FileStatus made = torn.TryCreateNew(aside); !made.ok()) Fail(made);
  }
  torn.WriteAt(torn.Size(), block.data(), block.size());
  torn.Sync();
  torn.Close();
  night_.notes.push_back(name_ + " ended inside an ad: its last " + std::to_string(bytes) +
                         " bytes (a door stopped inside its write) are kept in " + aside);
}

void LateAds::Finish() {
  const std::uint64_t size = old_.Size();
  if (size > copied_) SetTornTailAside(copied_, size - copied_);
  if (noted_) {
    old_.ForgetSecondName(KeptOldName(name_));
    Entry().kept.reset();
  }
  GiveUp();
}

bool MoveKeptLateAds(Night& night, std::string_view name) {
  const std::string kept_name = KeptOldName(name);
  File old_file(night.files);
  AdFileEntry& entry = night.record.File(name);
  if (FileStatus status = old_file.TryOpen(kept_name, Access::kReadOnly); !status.ok()) {
    if (status.code != kFileNotFound) Fail(status);
    entry.kept.reset();
    return true;
  }
  File target(night.files);
  target.Open(name, Access::kReadWrite);
  AdFileEntry::KeptOld& kept = *entry.kept;
  // A move that was under way when that night stopped: done when its bytes are in place.
  if (kept.appending_bytes > 0) {
    if (SameBytes(night, old_file, kept.copied, target, kept.appending_at, kept.appending_bytes))
      kept.copied += kept.appending_bytes;
    kept.appending_at = kept.appending_bytes = 0;
  }
  DoorGuard guard(old_file, night.wait);
  const bool written = !guard.Begin(std::chrono::milliseconds(0));
  LateAds late(night, name, old_file, target, kept.copied, /*noted=*/true, Lease::kBusy);
  while (!late.Move()) {
    if (!night.wait.Wait()) return false;
  }
  // A door still writing to the old file keeps it for the next run.
  guard.End();
  if (!written) late.Finish();
  late.LetIn();
  return !written;
}

}  // namespace qav
