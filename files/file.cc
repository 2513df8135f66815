/*
 * Carries out File by passing each operation to the FileHandle it owns and turning a failing
 * status into the end of the run through Fail. Opens and creations go through OpenWith, which
 * closes an earlier file and then records the outcome in handle_, path_ and failed_attempt_.
 * Operations on an open file call RequireOpen before they touch handle_, while WriterOf has an
 * answer for a closed file too. The caller's `where` is handed down through each call, since a
 * defaulted one would name a line in here.
 */
#include "files/file.h"

#include <utility>

namespace qav {

// Callers use handle_ right after this, so they rely on Fail not returning. After a refused
// TryOpen the error carries that refusal along; once an open has gone through, failed_attempt_ is
// empty again.
void File::RequireOpen(Where where) const {
  if (!handle_) Fail(kFileNotOpen, failed_attempt_, where);
}

// The status is built by hand because the read itself succeeded, so the handle returned no failure
// to pass on.
void File::FailShortRead(Where where) const {
  Fail(FileStatus{kDiskReadError, "read", path_, "the file ends inside a record"}, where);
}

// A file already open is closed first; the handle is ours only when the seam gave one.
template <typename Opening>
FileStatus File::OpenWith(Opening open, Where where) {
  // Closing comes before the new open, so a refusal leaves no file open rather than the earlier
  // one. When this close fails, the run ends here and `open` is not called.
  if (handle_) Close(where);
  std::unique_ptr<FileHandle> handle;
  FileStatus status = open(&handle);
  if (status.ok()) {
    handle_ = std::move(handle);
    path_ = status.path;
    // Without this, an operation after a later Close would be explained by a refusal that this
    // open has overtaken.
    failed_attempt_ = {};
  } else {
    // path_ is left alone, so path() still names the last file that did open.
    failed_attempt_ = status;
  }
  return status;
}

// Only the refusal of the open itself is returned; a failing close of an earlier file still ends
// the run inside OpenWith.
FileStatus File::TryOpen(std::string_view name, Access access, Where where) {
  return OpenWith([&](auto* handle) { return files_->Open(name, access, handle); }, where);
}

FileStatus File::TryCreateNew(std::string_view name, Where where) {
  return OpenWith([&](auto* handle) { return files_->CreateNew(name, handle); }, where);
}

FileStatus File::TryOpenOrCreateNew(std::string_view name, Access access, bool* creating,
                                    Where where) {
  return OpenWith(
      [&](auto* handle) { return files_->OpenOrCreateNew(name, access, handle, creating); }, where);
}

void File::Open(std::string_view name, Access access, Where where) {
  if (FileStatus status = TryOpen(name, access, where); !status.ok()) Fail(status, where);
}

void File::CreateReplacing(std::string_view name, SpecialFile special, Where where) {
  auto create = [&](auto* handle) { return files_->CreateReplacing(name, special, handle); };
  if (FileStatus status = OpenWith(create, where); !status.ok()) Fail(status, where);
}

void File::CreateReplacement(const File& old, std::string_view work_name, Where where) {
  // Checked before OpenWith, so a closed `old` ends the run with its own failed attempt as the
  // reason, while this file is still as it was.
  old.RequireOpen(where);
  auto create = [&](auto* handle) {
    return files_->CreateReplacement(*old.handle_, work_name, handle);
  };
  if (FileStatus status = OpenWith(create, where); !status.ok()) Fail(status, where);
}

void File::CreateOwnFile(std::string_view name, std::string_view work_name, Where where) {
  auto create = [&](auto* handle) { return files_->CreateOwnFile(name, work_name, handle); };
  if (FileStatus status = OpenWith(create, where); !status.ok()) Fail(status, where);
}

void RemoveOwnFile(FileSystem& files, std::string_view name, std::source_location where) {
  if (FileStatus status = files.Remove(name); !status.ok()) Fail(status, where);
}

void File::OpenStandardOutput(Where where) {
  auto open = [&](auto* handle) { return files_->OpenStandardOutput(handle); };
  if (FileStatus status = OpenWith(open, where); !status.ok()) Fail(status, where);
}

std::uint64_t File::Size(Where where) {
  RequireOpen(where);
  std::uint64_t size = 0;
  if (FileStatus status = handle_->Size(&size); !status.ok()) Fail(status, where);
  return size;
}

std::size_t File::ReadAt(std::uint64_t offset, void* buffer, std::size_t size, Where where) {
  RequireOpen(where);
  std::size_t got = 0;
  FileStatus status = handle_->Read(offset, buffer, size, &got);
  if (!status.ok()) Fail(status, where);
  // A short count is a normal result here; callers that need every byte use ReadAllAt.
  return got;
}

void File::ReadAllAt(std::uint64_t offset, void* buffer, std::size_t size, Where where) {
  // Asked for 128 bytes at offset 256 of a 300-byte file, ReadAt returns 44, and 44 < 128 ends the
  // run. The buffer has been partly filled by then. A `size` of 0 passes at any offset the handle
  // accepts.
  if (ReadAt(offset, buffer, size, where) < size) FailShortRead(where);
}

void File::WriteAt(std::uint64_t offset, const void* data, std::size_t size, Where where) {
  RequireOpen(where);
  if (FileStatus status = handle_->Write(offset, data, size); !status.ok()) Fail(status, where);
}

void File::Sync(Where where) {
  RequireOpen(where);
  if (FileStatus status = handle_->Sync(); !status.ok()) Fail(status, where);
}

// The rename must come first, as syncing the directory before it would not cover the new name.
// When the second step fails, the name has already been taken. Sync is not called here, so the
// caller does that beforehand.
void File::PutInPlace(Where where) {
  TakeName(where);
  SyncDirectory(where);
}

void File::TakeName(Where where) {
  RequireOpen(where);
  if (FileStatus status = handle_->PutInPlace(); !status.ok()) Fail(status, where);
}

void File::SyncDirectory(Where where) {
  RequireOpen(where);
  if (FileStatus status = handle_->SyncDirectory(); !status.ok()) Fail(status, where);
}

void File::Close(Where where) {
  RequireOpen(where);
  // Let go even when the close fails: a new file whose close failed goes with its handle.
  FileStatus status = std::exchange(handle_, nullptr)->Close();
  // The handle is already destroyed at this point, so the File counts as closed even when Fail
  // throws, and a second Close would fail with kFileNotOpen.
  if (!status.ok()) Fail(status, where);
}

bool File::InUseElsewhere(Where where) {
  RequireOpen(where);
  bool in_use = false;
  if (FileStatus status = handle_->InUseElsewhere(&in_use); !status.ok()) Fail(status, where);
  return in_use;
}

FileFacts File::Facts(Where where) {
  RequireOpen(where);
  FileFacts facts;
  if (FileStatus status = handle_->Facts(&facts); !status.ok()) Fail(status, where);
  return facts;
}

Lease File::TakeReadLease(Where where) {
  RequireOpen(where);
  Lease lease = Lease::kNone;
  if (FileStatus status = handle_->TakeReadLease(&lease); !status.ok()) Fail(status, where);
  return lease;
}

Lease File::TakeWriteLease(Where where) {
  RequireOpen(where);
  Lease lease = Lease::kNone;
  if (FileStatus status = handle_->TakeWriteLease(&lease); !status.ok()) Fail(status, where);
  return lease;
}

int File::Watch(DoorWatch& watch, Where where) {
  RequireOpen(where);
  int id = -1;
  if (FileStatus status = handle_->Watch(watch, &id); !status.ok()) Fail(status, where);
  return id;
}

void File::ForgetSecondName(std::string_view name, Where where) {
  RequireOpen(where);
  if (FileStatus status = handle_->ForgetSecondName(name); !status.ok()) Fail(status, where);
}

bool File::KeepAs(std::string_view name, Where where) {
  RequireOpen(where);
  bool kept = false;
  if (FileStatus status = handle_->KeepAs(name, &kept); !status.ok()) Fail(status, where);
  return kept;
}

void File::SyncData(Where where) {
  RequireOpen(where);
  if (FileStatus status = handle_->SyncData(); !status.ok()) Fail(status, where);
}

bool File::LeaseBroken(Where where) {
  RequireOpen(where);
  // Starts as true, so that an answer left unset would read as a lost lease rather than one still
  // held.
  bool broken = true;
  if (FileStatus status = handle_->LeaseBroken(&broken); !status.ok()) Fail(status, where);
  return broken;
}

void File::ReleaseLease(Where where) {
  RequireOpen(where);
  if (FileStatus status = handle_->ReleaseLease(); !status.ok()) Fail(status, where);
}

int File::LockRange(std::uint64_t offset, std::uint64_t length, std::chrono::milliseconds wait,
                    Where where) {
  RequireOpen(where);
  int holder = 0;
  if (FileStatus status = handle_->LockRange(offset, length, wait, &holder); !status.ok())
    Fail(status, where);
  // A lock in the way is not a failure: the status is ok and the run goes on, so the caller must
  // check for a value other than 0 before it writes.
  return holder;
}

void File::UnlockRange(std::uint64_t offset, std::uint64_t length, Where where) {
  RequireOpen(where);
  if (FileStatus status = handle_->UnlockRange(offset, length); !status.ok()) Fail(status, where);
}

// The handle finds the end itself. Taking it from Size and passing it to WriteAt would leave a gap
// in which another process could grow the file and have its bytes overwritten.
void File::Append(const void* data, std::size_t size, Where where) {
  RequireOpen(where);
  if (FileStatus status = handle_->Append(data, size); !status.ok()) Fail(status, where);
}

void File::MarkChanged(Where where) {
  RequireOpen(where);
  if (FileStatus status = handle_->MarkChanged(); !status.ok()) Fail(status, where);
}

// Needs no open file, so it can be used while a message is being put together without ending the
// run itself.
std::string File::WriterOf() const {
  return handle_ ? handle_->WriterOf() : std::string("another program");
}

}  // namespace qav
