#ifndef QAV_TESTING_FAULTY_FILE_SYSTEM_H_
#define QAV_TESTING_FAULTY_FILE_SYSTEM_H_

// A file system for tests: passes every operation to the host's real files, counting them, and
// makes the Nth one fail with a chosen DOS code, the way a full disk or a pulled drive would.

#include <string>
#include <vector>

#include "files/file_system.h"

namespace qav {

class FaultyFileSystem final : public FileSystem {
 public:
  /// Fails operation number `fail_at` (counted from 1) with `code`; 0 fails nothing.
  FaultyFileSystem(FileSystem& real, int fail_at, int code)
      : real_(real), fail_at_(fail_at), code_(code) {}

  /// How many operations were made so far, and their names in order ("Open FORSALE.DAT").
  int operations() const { return count_; }
  const std::vector<std::string>& trace() const { return trace_; }
  /// The operation that failed, or empty when none did.
  const std::string& failed() const { return failed_; }

  int Open(std::string_view name, Access access, int* handle) override {
    if (Fault("Open " + std::string(name))) return code_;
    return real_.Open(name, access, handle);
  }
  int Create(std::string_view name, int* handle) override {
    if (Fault("Create " + std::string(name))) return code_;
    return real_.Create(name, handle);
  }
  int CreateNew(std::string_view name, int* handle) override {
    if (Fault("CreateNew " + std::string(name))) return code_;
    return real_.CreateNew(name, handle);
  }
  int OpenStandardOutput(int* handle) override {
    if (Fault("OpenStandardOutput")) return code_;
    return real_.OpenStandardOutput(handle);
  }
  int Size(int handle, std::uint64_t* size) override {
    if (Fault("Size")) return code_;
    return real_.Size(handle, size);
  }
  int Read(int handle, std::uint64_t offset, void* buffer, std::size_t size,
           std::size_t* got) override {
    if (Fault("Read")) return code_;
    return real_.Read(handle, offset, buffer, size, got);
  }
  int Write(int handle, std::uint64_t offset, const void* data, std::size_t size) override {
    if (Fault("Write")) return code_;
    return real_.Write(handle, offset, data, size);
  }
  int Sync(int handle) override {
    if (Fault("Sync")) return code_;
    return real_.Sync(handle);
  }
  int Close(int handle) override {
    // The handle goes away even when the close reports a failure, as on the host.
    int result = real_.Close(handle);
    if (Fault("Close")) return code_;
    return result;
  }
  int Erase(std::string_view name) override {
    if (Fault("Erase " + std::string(name))) return code_;
    return real_.Erase(name);
  }
  int Rename(std::string_view from, std::string_view to) override {
    if (Fault("Rename " + std::string(from) + " " + std::string(to))) return code_;
    return real_.Rename(from, to);
  }
  int Replace(std::string_view from, std::string_view to) override {
    if (Fault("Replace " + std::string(from) + " " + std::string(to))) return code_;
    return real_.Replace(from, to);
  }
  FileKind Probe(std::string_view name) override { return real_.Probe(name); }
  // A refused mapping is an operation that can fail like any other; ending one cannot.
  int MapShared(int handle, std::size_t size, std::uint8_t** data) override {
    if (Fault("MapShared")) return code_;
    return real_.MapShared(handle, size, data);
  }
  void Unmap(std::uint8_t* data, std::size_t size) override { real_.Unmap(data, size); }

 private:
  bool Fault(std::string operation) {
    ++count_;
    trace_.push_back(operation);
    if (count_ != fail_at_) return false;
    failed_ = std::move(operation);
    return true;
  }

  FileSystem& real_;
  int fail_at_;
  int code_;
  int count_ = 0;
  std::vector<std::string> trace_;
  std::string failed_;
};

}  // namespace qav

#endif  // QAV_TESTING_FAULTY_FILE_SYSTEM_H_
