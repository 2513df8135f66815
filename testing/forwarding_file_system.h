#ifndef QAV_TESTING_FORWARDING_FILE_SYSTEM_H_
#define QAV_TESTING_FORWARDING_FILE_SYSTEM_H_

// The base of the tests' file systems: passes every operation to another one (the host's real
// files unless told), and every operation of a file it opened to the real file's handle, each
// named first to a hook that may fail it; a fake overrides the hook, or the operations it
// watches.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "files/file_system.h"

namespace qav {

/// One file operation as a fake sees it, before it is made.
struct FileOperation {
  /// As in the trace: "Open FORSALE.DAT", "Read", "Sync TEMP.DAT", "PutInPlace COMMLST.DAT".
  std::string name;
  /// The file it works on: the name opened or made, or the name its handle was opened under
  /// ("TEMP.DAT" for the night's work file); empty for standard output.
  std::string file;
  /// Where a read or a write starts.
  std::uint64_t offset = 0;
};

class ForwardingFileSystem : public FileSystem {
 public:
  class Handle;

  // Keeps a reference and no copy, so the file system given must outlive this object.
  explicit ForwardingFileSystem(FileSystem& real = HostFiles()) : real_(real) {}

  FileStatus Open(std::string_view name, Access access,
                  std::unique_ptr<FileHandle>* file) override {
    return Pass({"Open " + std::string(name), std::string(name)},
                [&] { return Wrapped(real_.Open(name, access, file), file, name, name); });
  }
  FileStatus CreateNew(std::string_view name, std::unique_ptr<FileHandle>* file) override {
    return Pass({"CreateNew " + std::string(name), std::string(name)},
                [&] { return Wrapped(real_.CreateNew(name, file), file, name, name); });
  }
  FileStatus CreateReplacing(std::string_view name, SpecialFile special,
                             std::unique_ptr<FileHandle>* file) override {
    return Pass({"CreateReplacing " + std::string(name), std::string(name)}, [&] {
      return Wrapped(real_.CreateReplacing(name, special, file), file, name, name);
    });
  }
  FileStatus CreateReplacement(const FileHandle& old, std::string_view work_name,
                               std::unique_ptr<FileHandle>* file) override;
  FileStatus OpenStandardOutput(std::unique_ptr<FileHandle>* file) override {
    return Pass({"OpenStandardOutput", ""},
                [&] { return Wrapped(real_.OpenStandardOutput(file), file, "", ""); });
  }
  FileStatus CreateOwnFile(std::string_view name, std::string_view work_name,
                           std::unique_ptr<FileHandle>* file) override {
    return Pass({"CreateOwnFile " + std::string(work_name), std::string(work_name)}, [&] {
      return Wrapped(real_.CreateOwnFile(name, work_name, file), file, work_name, name);
    });
  }
  FileStatus Remove(std::string_view name) override {
    return Pass({"Remove " + std::string(name), std::string(name)},
                [&] { return real_.Remove(name); });
  }
  FileStatus Examine(std::string_view name, FileFacts* facts) override {
    return Pass({"Examine " + std::string(name), std::string(name)},
                [&] { return real_.Examine(name, facts); });
  }
  FileKind Probe(std::string_view name) override { return real_.Probe(name); }
  const DriveMap& Drives() const override { return real_.Drives(); }
  uid_t RunUser() const override { return real_.RunUser(); }

 protected:
  /// Sees each operation, of the files or of a file they opened, before it is made: the DOS
  /// code to fail it with, the real one not asked, or kOk to let it go through.
  virtual DosError FaultFor(const FileOperation&) { return kOk; }
  /// The handle put around each real file opened: `name` is what it was opened or made under,
  /// `target` the name it has once put in place (the ad file, for the night's TEMP.DAT).
  virtual std::unique_ptr<Handle> Wrap(std::unique_ptr<FileHandle> real, std::string name,
                                       std::string target);

  /// The operation made through `call` unless FaultFor fails it.
  template <typename Call>
  FileStatus Pass(const FileOperation& operation, Call call) {
    if (DosError code = FaultFor(operation)) return FileStatus{code, "", "", ""};
    return call();
  }

 private:
  FileStatus Wrapped(FileStatus status, std::unique_ptr<FileHandle>* file, std::string_view name,
                     std::string_view target);

  FileSystem& real_;
};

/// A file the forwarding files opened: each operation named to FaultFor, then made by the real
/// handle. A close that fails lets the real file go all the same, when the handle goes, as on
/// the host: a new file whose close failed is not put in place.
class ForwardingFileSystem::Handle : public FileHandle {
 public:
  Handle(ForwardingFileSystem& files, std::unique_ptr<FileHandle> real, std::string name,
         std::string target)
      : files_(files), real_(std::move(real)), name_(std::move(name)), target_(std::move(target)) {}

  FileStatus Size(std::uint64_t* size) override {
    return Pass("Size", [&] { return real_->Size(size); });
  }
  FileStatus Read(std::uint64_t offset, void* buffer, std::size_t size, std::size_t* got) override {
    return Pass(
        "Read", [&] { return real_->Read(offset, buffer, size, got); }, offset);
  }
  FileStatus Write(std::uint64_t offset, const void* data, std::size_t size) override {
    return Pass(
        "Write", [&] { return real_->Write(offset, data, size); }, offset);
  }
  FileStatus Sync() override {
    return Pass("Sync " + name_, [&] { return real_->Sync(); });
  }
  FileStatus PutInPlace() override {
    return Pass("PutInPlace " + target_, [&] { return real_->PutInPlace(); });
  }
  FileStatus SyncDirectory() override {
    return Pass("SyncDirectory", [&] { return real_->SyncDirectory(); });
  }
  FileStatus Close() override {
    return Pass("Close", [&] { return real_->Close(); });
  }
  FileStatus InUseElsewhere(bool* in_use) override {
    return Pass("InUseElsewhere", [&] { return real_->InUseElsewhere(in_use); });
  }
  FileStatus Facts(FileFacts* facts) override {
    return Pass("Facts", [&] { return real_->Facts(facts); });
  }
  FileStatus TakeReadLease(Lease* lease) override {
    return Pass("TakeReadLease", [&] { return real_->TakeReadLease(lease); });
  }
  FileStatus LeaseBroken(bool* broken) override {
    return Pass("LeaseBroken", [&] { return real_->LeaseBroken(broken); });
  }
  FileStatus ReleaseLease() override {
    return Pass("ReleaseLease", [&] { return real_->ReleaseLease(); });
  }
  FileStatus TakeWriteLease(Lease* lease) override {
    return Pass("TakeWriteLease", [&] { return real_->TakeWriteLease(lease); });
  }
  FileStatus Watch(DoorWatch& watch, int* id) override {
    return Pass("Watch", [&] { return real_->Watch(watch, id); });
  }
  FileStatus KeepAs(std::string_view name, bool* kept) override {
    return Pass("KeepAs " + std::string(name), [&] { return real_->KeepAs(name, kept); });
  }
  FileStatus ForgetSecondName(std::string_view name) override {
    return Pass("ForgetSecondName " + std::string(name),
                [&] { return real_->ForgetSecondName(name); });
  }
  FileStatus SyncData() override {
    return Pass("SyncData " + name_, [&] { return real_->SyncData(); });
  }
  FileStatus LockRange(std::uint64_t offset, std::uint64_t length, std::chrono::milliseconds wait,
                       int* holder) override {
    return Pass(
        "LockRange", [&] { return real_->LockRange(offset, length, wait, holder); }, offset);
  }
  FileStatus UnlockRange(std::uint64_t offset, std::uint64_t length) override {
    return Pass(
        "UnlockRange", [&] { return real_->UnlockRange(offset, length); }, offset);
  }
  FileStatus Append(const void* data, std::size_t size) override {
    return Pass("Append", [&] { return real_->Append(data, size); });
  }
  FileStatus MarkChanged() override {
    return Pass("MarkChanged", [&] { return real_->MarkChanged(); });
  }
  std::string WriterOf() const override { return real_->WriterOf(); }

  const FileHandle& real() const { return *real_; }
  const std::string& name() const { return name_; }

 protected:
  template <typename Call>
  FileStatus Pass(std::string operation, Call call, std::uint64_t offset = 0) {
    return files_.Pass({std::move(operation), name_, offset}, call);
  }

 private:
  ForwardingFileSystem& files_;
  std::unique_ptr<FileHandle> real_;
  std::string name_;
  std::string target_;
};

inline FileStatus ForwardingFileSystem::Wrapped(FileStatus status,
                                                std::unique_ptr<FileHandle>* file,
                                                std::string_view name, std::string_view target) {
  if (status.ok()) *file = Wrap(std::move(*file), std::string(name), std::string(target));
  return status;
}

inline FileStatus ForwardingFileSystem::CreateReplacement(const FileHandle& old,
                                                          std::string_view work_name,
                                                          std::unique_ptr<FileHandle>* file) {
  return Pass({"CreateReplacement " + std::string(work_name), std::string(work_name)}, [&] {
    // The real files know their own handle of the old file, not the one put around it.
    const auto* around = dynamic_cast<const Handle*>(&old);
    const FileHandle& real_old = around != nullptr ? around->real() : old;
    const std::string old_name = around != nullptr ? around->name() : std::string();
    return Wrapped(real_.CreateReplacement(real_old, work_name, file), file, work_name, old_name);
  });
}

inline std::unique_ptr<ForwardingFileSystem::Handle> ForwardingFileSystem::Wrap(
    std::unique_ptr<FileHandle> real, std::string name, std::string target) {
  return std::make_unique<Handle>(*this, std::move(real), std::move(name), std::move(target));
}

}  // namespace qav

#endif  // QAV_TESTING_FORWARDING_FILE_SYSTEM_H_
