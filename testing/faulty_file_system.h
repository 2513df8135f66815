#ifndef QAV_TESTING_FAULTY_FILE_SYSTEM_H_
#define QAV_TESTING_FAULTY_FILE_SYSTEM_H_

// A file system for tests: passes every operation to the host's real files, counting and naming
// them, and makes the Nth one fail with a chosen DOS code, the way a full disk or a pulled drive
// would; a hook sees each operation first, to change the files meanwhile as the door would, or
// to fail the operations it picks.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/forwarding_file_system.h"

namespace qav {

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

 protected:
  DosError FaultFor(const FileOperation& operation) override {
    ++count_;
    DosError code = before ? before(operation) : kOk;
    trace_.push_back(operation.name);
    if (code == kOk && count_ == fail_at_) code = code_;
    if (code != kOk) failed_ = operation.name;
    return code;
  }

  std::unique_ptr<Handle> Wrap(std::unique_ptr<FileHandle> real, std::string name,
                               std::string target) override {
    return std::make_unique<LeaseHandle>(*this, std::move(real), std::move(name),
                                         std::move(target));
  }

 private:
  // A file whose leases the host gives only while `leases` says so.
  class LeaseHandle final : public Handle {
   public:
    LeaseHandle(FaultyFileSystem& files, std::unique_ptr<FileHandle> real, std::string name,
                std::string target)
        : Handle(files, std::move(real), std::move(name), std::move(target)), files_(files) {}

    FileStatus TakeReadLease(Lease* lease) override {
      if (files_.leases) return Handle::TakeReadLease(lease);
      return Pass("TakeReadLease", [&] {
        *lease = Lease::kNone;
        return FileStatus{};
      });
    }
    FileStatus TakeWriteLease(Lease* lease) override {
      if (files_.leases) return Handle::TakeWriteLease(lease);
      return Pass("TakeWriteLease", [&] {
        *lease = Lease::kNone;
        return FileStatus{};
      });
    }

   private:
    const FaultyFileSystem& files_;
  };

  int fail_at_;
  DosError code_;
  int count_ = 0;
  std::vector<std::string> trace_;
  std::string failed_;
};

}  // namespace qav

#endif  // QAV_TESTING_FAULTY_FILE_SYSTEM_H_
