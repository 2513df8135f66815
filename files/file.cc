#include "files/file.h"

namespace qav {

File::~File() {
  if (handle_ >= 0) files_.Discard(handle_);
}

void File::RequireOpen(Where where) const {
  if (handle_ < 0) Fail(kFileNotOpen, where);
}

// A file already open is closed first; the handle is ours only when the seam gave one.
template <typename Opening>
DosError File::OpenWith(Opening open, Where where) {
  if (handle_ >= 0) Close(where);
  int handle = -1;
  DosError code = open(&handle);
  if (code == kOk) handle_ = handle;
  return code;
}

DosError File::TryOpen(std::string_view name, Access access, Where where) {
  return OpenWith([&](int* handle) { return files_.Open(name, access, handle); }, where);
}

DosError File::TryCreateNew(std::string_view name, Where where) {
  return OpenWith([&](int* handle) { return files_.CreateNew(name, handle); }, where);
}

void File::Open(std::string_view name, Access access, Where where) {
  if (DosError code = TryOpen(name, access, where)) Fail(code, where);
}

void File::Create(std::string_view name, Where where) {
  auto create = [&](int* handle) { return files_.Create(name, handle); };
  if (DosError code = OpenWith(create, where)) Fail(code, where);
}

void File::CreateReplacing(std::string_view name, Where where) {
  auto create = [&](int* handle) { return files_.CreateReplacing(name, handle); };
  if (DosError code = OpenWith(create, where)) Fail(code, where);
}

void File::CreateAfresh(std::string_view name, const File& like, Where where) {
  like.RequireOpen(where);
  auto create = [&](int* handle) { return files_.CreateAfresh(name, like.handle_, handle); };
  if (DosError code = OpenWith(create, where)) Fail(code, where);
}

void File::OpenStandardOutput(Where where) {
  auto open = [&](int* handle) { return files_.OpenStandardOutput(handle); };
  if (DosError code = OpenWith(open, where)) Fail(code, where);
}

std::uint64_t File::Size(Where where) {
  RequireOpen(where);
  std::uint64_t size = 0;
  if (DosError code = files_.Size(handle_, &size)) Fail(code, where);
  return size;
}

std::size_t File::ReadAt(std::uint64_t offset, void* buffer, std::size_t size, Where where) {
  RequireOpen(where);
  std::size_t got = 0;
  if (DosError code = files_.Read(handle_, offset, buffer, size, &got)) Fail(code, where);
  return got;
}

void File::ReadAllAt(std::uint64_t offset, void* buffer, std::size_t size, Where where) {
  if (ReadAt(offset, buffer, size, where) < size) Fail(kDiskReadError, where);
}

void File::WriteAt(std::uint64_t offset, const void* data, std::size_t size, Where where) {
  RequireOpen(where);
  if (DosError code = files_.Write(handle_, offset, data, size)) Fail(code, where);
}

void File::Sync(Where where) {
  RequireOpen(where);
  if (DosError code = files_.Sync(handle_)) Fail(code, where);
}

void File::Close(Where where) {
  RequireOpen(where);
  int handle = handle_;
  handle_ = -1;
  if (DosError code = files_.Close(handle)) Fail(code, where);
}

bool File::InUseElsewhere(Where where) {
  RequireOpen(where);
  bool in_use = false;
  if (DosError code = files_.InUseElsewhere(handle_, &in_use)) Fail(code, where);
  return in_use;
}

}  // namespace qav
