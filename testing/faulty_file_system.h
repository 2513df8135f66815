#ifndef QAV_TESTING_FAULTY_FILE_SYSTEM_H_
#define QAV_TESTING_FAULTY_FILE_SYSTEM_H_

// A file system for tests: passes every operation to the host's real files, counting and naming
// them, and makes the Nth one fail with a chosen DOS code, the way a full disk or a pulled drive
// would; a hook sees each operation first, to change the files meanwhile as the door would, or
// to fail the operations it picks.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/forwarding_file_system.h"

namespace qav {

/// One file operation as the hook sees it, before it is made.
struct FileOperation {
  /// As in the trace: "Open FORSALE.DAT", "Read", "PutInPlace COMMLST.DAT".
  std::string name;
  /// The file it works on: the name opened or made, or the name its handle was opened under
  /// ("TEMP.DAT" for the night's work file); empty for standard output.
  std::string file;
  /// Where a read or a write starts.
  std::uint64_t offset = 0;
};

class FaultyFileSystem final : public ForwardingFileSystem {
 public:
  /// Fails operation number `fail_at` (counted from 1) with `code`; 0 fails nothing.
  explicit FaultyFileSystem(FileSystem& real = HostFiles(), int fail_at = 0, DosError code = kOk)
      : ForwardingFileSystem(real), fail_at_(fail_at), code_(code) {}

  /// How many operations were made so far, and their names in order ("Open FORSALE.DAT").
  int operations() const { return count_; }
  const std::vector<std::string>& trace() const { return trace_; }
  /// The operation that failed, or empty when none did.
  const std::string& failed() const { return failed_; }

  /// False: the host gives no leases here, as on a file system without them (every lease asked
  /// for comes back kNone, the host not asked).
  bool leases = true;

  /// Called with each operation before it is made: a test changes the files under the program
  /// here, as the door or a sysop would, and returns the DOS code to fail the operation with,
  /// or kOk to let it go through.
  std::function<DosError(const FileOperation& operation)> before;

  FileStatus Open(std::string_view name, Access access, int* handle) override {
    if (DosError code = Fault({"Open " + std::string(name), std::string(name), 0}))
      return Faulted(code);
    return Opened(ForwardingFileSystem::Open(name, access, handle), handle, name, name);
  }
  FileStatus CreateNew(std::string_view name, int* handle) override {
    if (DosError code = Fault({"CreateNew " + std::string(name), std::string(name), 0}))
      return Faulted(code);
    return Opened(ForwardingFileSystem::CreateNew(name, handle), handle, name, name);
  }
  FileStatus CreateReplacing(std::string_view name, SpecialFile special, int* handle) override {
    if (DosError code = Fault({"CreateReplacing " + std::string(name), std::string(name), 0}))
      return Faulted(code);
    return Opened(ForwardingFileSystem::CreateReplacing(name, special, handle), handle, name, name);
  }
  FileStatus CreateReplacement(int old, std::string_view work_name, int* handle) override {
    if (DosError code =
            Fault({"CreateReplacement " + std::string(work_name), std::string(work_name), 0}))
      return Faulted(code);
    return Opened(ForwardingFileSystem::CreateReplacement(old, work_name, handle), handle,
                  work_name, NameOf(old));
  }
  FileStatus OpenStandardOutput(int* handle) override {
    if (DosError code = Fault({"OpenStandardOutput", "", 0})) return Faulted(code);
    return Opened(ForwardingFileSystem::OpenStandardOutput(handle), handle, "", "");
  }
  FileStatus Size(int handle, std::uint64_t* size) override {
    if (DosError code = Fault({"Size", NameOf(handle), 0})) return Faulted(code);
    return ForwardingFileSystem::Size(handle, size);
  }
  FileStatus Read(int handle, std::uint64_t offset, void* buffer, std::size_t size,
                  std::size_t* got) override {
    if (DosError code = Fault({"Read", NameOf(handle), offset})) return Faulted(code);
    return ForwardingFileSystem::Read(handle, offset, buffer, size, got);
  }
  FileStatus Write(int handle, std::uint64_t offset, const void* data, std::size_t size) override {
    if (DosError code = Fault({"Write", NameOf(handle), offset})) return Faulted(code);
    return ForwardingFileSystem::Write(handle, offset, data, size);
  }
  FileStatus Sync(int handle) override {
    if (DosError code = Fault({"Sync", NameOf(handle), 0})) return Faulted(code);
    return ForwardingFileSystem::Sync(handle);
  }
  FileStatus PutInPlace(int handle) override {
    if (DosError code = Fault({"PutInPlace " + TargetOf(handle), NameOf(handle), 0}))
      return Faulted(code);
    return ForwardingFileSystem::PutInPlace(handle);
  }
  FileStatus Close(int handle) override {
    // The handle goes away even when the close reports a failure, as on the host, and a new
    // file whose close failed is not put in place.
    if (DosError code = Fault({"Close", NameOf(handle), 0})) {
      Discard(handle);
      return Faulted(code);
    }
    names_.erase(handle);
    return ForwardingFileSystem::Close(handle);
  }
  void Discard(int handle) override {
    names_.erase(handle);
    ForwardingFileSystem::Discard(handle);
  }
  FileStatus InUseElsewhere(int handle, bool* in_use) override {
    if (DosError code = Fault({"InUseElsewhere", NameOf(handle), 0})) return Faulted(code);
    return ForwardingFileSystem::InUseElsewhere(handle, in_use);
  }
  FileStatus Examine(std::string_view name, FileFacts* facts) override {
    if (DosError code = Fault({"Examine " + std::string(name), std::string(name), 0}))
      return Faulted(code);
    return ForwardingFileSystem::Examine(name, facts);
  }
  FileStatus Facts(int handle, FileFacts* facts) override {
    if (DosError code = Fault({"Facts", NameOf(handle), 0})) return Faulted(code);
    return ForwardingFileSystem::Facts(handle, facts);
  }
  FileStatus TakeReadLease(int handle, Lease* lease) override {
    if (DosError code = Fault({"TakeReadLease", NameOf(handle), 0})) return Faulted(code);
    if (!leases) {
      *lease = Lease::kNone;
      return {};
    }
    return ForwardingFileSystem::TakeReadLease(handle, lease);
  }
  FileStatus LeaseBroken(int handle, bool* broken) override {
    if (DosError code = Fault({"LeaseBroken", NameOf(handle), 0})) return Faulted(code);
    return ForwardingFileSystem::LeaseBroken(handle, broken);
  }
  FileStatus ReleaseLease(int handle) override {
    if (DosError code = Fault({"ReleaseLease", NameOf(handle), 0})) return Faulted(code);
    return ForwardingFileSystem::ReleaseLease(handle);
  }
  FileStatus LockRange(int handle, std::uint64_t offset, std::uint64_t length,
                       int* holder) override {
    if (DosError code = Fault({"LockRange", NameOf(handle), offset})) return Faulted(code);
    return ForwardingFileSystem::LockRange(handle, offset, length, holder);
  }
  FileStatus UnlockRange(int handle, std::uint64_t offset, std::uint64_t length) override {
    if (DosError code = Fault({"UnlockRange", NameOf(handle), offset})) return Faulted(code);
    return ForwardingFileSystem::UnlockRange(handle, offset, length);
  }
  FileStatus Append(int handle, const void* data, std::size_t size) override {
    if (DosError code = Fault({"Append", NameOf(handle), 0})) return Faulted(code);
    return ForwardingFileSystem::Append(handle, data, size);
  }
  FileStatus MarkChanged(int handle) override {
    if (DosError code = Fault({"MarkChanged", NameOf(handle), 0})) return Faulted(code);
    return ForwardingFileSystem::MarkChanged(handle);
  }

 private:
  // The name each open handle was opened under, and the name it takes when put in place.
  struct Names {
    std::string name;
    std::string target;
  };

  static FileStatus Faulted(DosError code) { return FileStatus{code, "", "", ""}; }

  DosError Fault(FileOperation operation) {
    ++count_;
    DosError code = before ? before(operation) : kOk;
    trace_.push_back(operation.name);
    if (code == kOk && count_ == fail_at_) code = code_;
    if (code != kOk) failed_ = std::move(operation.name);
    return code;
  }

  FileStatus Opened(FileStatus status, const int* handle, std::string_view name,
                    std::string_view target) {
    if (status.ok()) names_[*handle] = Names{std::string(name), std::string(target)};
    return status;
  }

  std::string NameOf(int handle) const {
    auto found = names_.find(handle);
    return found == names_.end() ? std::string() : found->second.name;
  }
  std::string TargetOf(int handle) const {
    auto found = names_.find(handle);
    return found == names_.end() ? std::string() : found->second.target;
  }

  int fail_at_;
  DosError code_;
  int count_ = 0;
  std::vector<std::string> trace_;
  std::string failed_;
  std::map<int, Names> names_;
};

}  // namespace qav

#endif  // QAV_TESTING_FAULTY_FILE_SYSTEM_H_
