#ifndef QAV_TESTING_FAULTY_FILE_SYSTEM_H_
#define QAV_TESTING_FAULTY_FILE_SYSTEM_H_

// A file system for tests: passes every operation to the host's real files, counting them, and
// makes the Nth one fail with a chosen DOS code, the way a full disk or a pulled drive would.

#include <functional>
#include <string>
#include <vector>

#include "testing/forwarding_file_system.h"

namespace qav {

class FaultyFileSystem final : public ForwardingFileSystem {
 public:
  /// Fails operation number `fail_at` (counted from 1) with `code`; 0 fails nothing.
  FaultyFileSystem(FileSystem& real, int fail_at, DosError code)
      : ForwardingFileSystem(real), fail_at_(fail_at), code_(code) {}

  /// How many operations were made so far, and their names in order ("Open FORSALE.DAT").
  int operations() const { return count_; }
  const std::vector<std::string>& trace() const { return trace_; }
  /// The operation that failed, or empty when none did.
  const std::string& failed() const { return failed_; }

  /// Called with each operation's name before it is made: a test changes the files under the
  /// program here, as the door or a sysop would.
  std::function<void(const std::string& operation)> before;

  DosError Open(std::string_view name, Access access, int* handle) override {
    if (Fault("Open " + std::string(name))) return code_;
    return ForwardingFileSystem::Open(name, access, handle);
  }
  DosError Create(std::string_view name, int* handle) override {
    if (Fault("Create " + std::string(name))) return code_;
    return ForwardingFileSystem::Create(name, handle);
  }
  DosError CreateNew(std::string_view name, int* handle) override {
    if (Fault("CreateNew " + std::string(name))) return code_;
    return ForwardingFileSystem::CreateNew(name, handle);
  }
  DosError CreateReplacing(std::string_view name, int* handle) override {
    if (Fault("CreateReplacing " + std::string(name))) return code_;
    return ForwardingFileSystem::CreateReplacing(name, handle);
  }
  DosError OpenStandardOutput(int* handle) override {
    if (Fault("OpenStandardOutput")) return code_;
    return ForwardingFileSystem::OpenStandardOutput(handle);
  }
  DosError Size(int handle, std::uint64_t* size) override {
    if (Fault("Size")) return code_;
    return ForwardingFileSystem::Size(handle, size);
  }
  DosError Read(int handle, std::uint64_t offset, void* buffer, std::size_t size,
                std::size_t* got) override {
    if (Fault("Read")) return code_;
    return ForwardingFileSystem::Read(handle, offset, buffer, size, got);
  }
  DosError Write(int handle, std::uint64_t offset, const void* data, std::size_t size) override {
    if (Fault("Write")) return code_;
    return ForwardingFileSystem::Write(handle, offset, data, size);
  }
  DosError Sync(int handle) override {
    if (Fault("Sync")) return code_;
    return ForwardingFileSystem::Sync(handle);
  }
  DosError Close(int handle) override {
    // The handle goes away even when the close reports a failure, as on the host, and a
    // replacement whose close failed is not put in place.
    if (Fault("Close")) {
      ForwardingFileSystem::Discard(handle);
      return code_;
    }
    return ForwardingFileSystem::Close(handle);
  }
  DosError CreateAfresh(std::string_view name, int like, int* handle) override {
    if (Fault("CreateAfresh " + std::string(name))) return code_;
    return ForwardingFileSystem::CreateAfresh(name, like, handle);
  }
  DosError InUseElsewhere(int handle, bool* in_use) override {
    if (Fault("InUseElsewhere")) return code_;
    return ForwardingFileSystem::InUseElsewhere(handle, in_use);
  }
  DosError Replace(std::string_view from, std::string_view to) override {
    if (Fault("Replace " + std::string(from) + " " + std::string(to))) return code_;
    return ForwardingFileSystem::Replace(from, to);
  }
  DosError SyncDirectory(std::string_view name) override {
    if (Fault("SyncDirectory " + std::string(name))) return code_;
    return ForwardingFileSystem::SyncDirectory(name);
  }

 private:
  bool Fault(std::string operation) {
    ++count_;
    if (before) before(operation);
    trace_.push_back(operation);
    if (count_ != fail_at_) return false;
    failed_ = std::move(operation);
    return true;
  }

  int fail_at_;
  DosError code_;
  int count_ = 0;
  std::vector<std::string> trace_;
  std::string failed_;
};

}  // namespace qav

#endif  // QAV_TESTING_FAULTY_FILE_SYSTEM_H_
