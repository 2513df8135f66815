/*
 * Every override hands its arguments unchanged to one wrapped file system and returns that one's
 * answer as it came. Handles are therefore the wrapped system's own numbers, and a derived class
 * can key its records by them, as FaultyFileSystem does with its names. A derived class does its
 * own work first, then calls the version here by its qualified name to reach the files. Nothing is
 * remembered between calls, so any order of calls that matters is the wrapped system's rule.
 */
#ifndef QAV_TESTING_FORWARDING_FILE_SYSTEM_H_
#define QAV_TESTING_FORWARDING_FILE_SYSTEM_H_

// The base of the tests' file systems: passes every operation to another one (the host's real
// files unless told), so that a fake overrides only the operations it faults or watches.

#include "files/file_system.h"

namespace qav {

class ForwardingFileSystem : public FileSystem {
 public:
  // Keeps a reference and no copy, so the file system given must outlive this object.
  explicit ForwardingFileSystem(FileSystem& real = HostFiles()) : real_(real) {}

  FileStatus Open(std::string_view name, Access access, int* handle) override {
    return real_.Open(name, access, handle);
  }
  FileStatus CreateNew(std::string_view name, int* handle) override {
    return real_.CreateNew(name, handle);
  }
  FileStatus CreateReplacing(std::string_view name, SpecialFile special, int* handle) override {
    return real_.CreateReplacing(name, special, handle);
  }
  // `old` is a handle as well, passed on as it is, so it must be one that the same wrapped file
  // system gave out.
  FileStatus CreateReplacement(int old, std::string_view work_name, int* handle) override {
    return real_.CreateReplacement(old, work_name, handle);
  }
  FileStatus OpenStandardOutput(int* handle) override { return real_.OpenStandardOutput(handle); }
  FileStatus Size(int handle, std::uint64_t* size) override { return real_.Size(handle, size); }
  FileStatus Read(int handle, std::uint64_t offset, void* buffer, std::size_t size,
                  std::size_t* got) override {
    return real_.Read(handle, offset, buffer, size, got);
  }
  FileStatus Write(int handle, std::uint64_t offset, const void* data, std::size_t size) override {
    return real_.Write(handle, offset, data, size);
  }
  FileStatus Sync(int handle) override { return real_.Sync(handle); }
  FileStatus PutInPlace(int handle) override { return real_.PutInPlace(handle); }
  FileStatus Close(int handle) override { return real_.Close(handle); }
  // Has no status to return, so a derived class cannot report a failure from here.
  // FaultyFileSystem also calls it to drop the handle of a close it makes fail.
  void Discard(int handle) override { real_.Discard(handle); }
  // FaultyFileSystem does not override this, so a probe is neither counted nor failed there.
  FileKind Probe(std::string_view name) override { return real_.Probe(name); }
  FileStatus InUseElsewhere(int handle, bool* in_use) override {
    return real_.InUseElsewhere(handle, in_use);
  }
  FileStatus Examine(std::string_view name, FileFacts* facts) override {
    return real_.Examine(name, facts);
  }
  FileStatus Facts(int handle, FileFacts* facts) override { return real_.Facts(handle, facts); }
  FileStatus TakeReadLease(int handle, Lease* lease) override {
    return real_.TakeReadLease(handle, lease);
  }
  FileStatus LeaseBroken(int handle, bool* broken) override {
    return real_.LeaseBroken(handle, broken);
  }
  FileStatus ReleaseLease(int handle) override { return real_.ReleaseLease(handle); }
  FileStatus LockRange(int handle, std::uint64_t offset, std::uint64_t length,
                       int* holder) override {
    return real_.LockRange(handle, offset, length, holder);
  }
  FileStatus UnlockRange(int handle, std::uint64_t offset, std::uint64_t length) override {
    return real_.UnlockRange(handle, offset, length);
  }
  FileStatus Append(int handle, const void* data, std::size_t size) override {
    return real_.Append(handle, data, size);
  }
  FileStatus MarkChanged(int handle) override { return real_.MarkChanged(handle); }
  std::string WriterOf(int handle) override { return real_.WriterOf(handle); }
  const DriveMap& Drives() const override { return real_.Drives(); }

 private:
  FileSystem& real_;
};

}  // namespace qav

#endif  // QAV_TESTING_FORWARDING_FILE_SYSTEM_H_
