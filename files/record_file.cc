#include "files/record_file.h"

#include <stdexcept>

#include "files/run_time_error.h"

namespace qav {

RecordFile::RecordFile(FileSystem& files, std::size_t record_size)
    : files_(files), record_size_(record_size) {}

RecordFile::~RecordFile() {
  if (handle_ >= 0) files_.Close(handle_);
}

void RecordFile::RequireOpen(Where where) const {
  if (handle_ < 0) Fail(kFileNotOpen, where);
}

// A buffer shorter than a record is a fault of the program, never of the files: stop before
// reading or writing past its end.
void RecordFile::RequireRecordSize(std::size_t size) const {
  if (size < record_size_) throw std::invalid_argument("record buffer shorter than a record");
}

void RecordFile::Open(std::string_view name, Where where) {
  if (handle_ >= 0) Close(where);
  int handle = -1;
  if (int code = files_.Open(name, Access::kReadWrite, &handle)) Fail(code, where);
  handle_ = handle;
  position_ = 0;
}

void RecordFile::Create(std::string_view name, Where where) {
  if (handle_ >= 0) Close(where);
  int handle = -1;
  if (int code = files_.Create(name, &handle)) Fail(code, where);
  handle_ = handle;
  position_ = 0;
}

std::uint64_t RecordFile::Count(Where where) {
  RequireOpen(where);
  std::uint64_t size = 0;
  if (int code = files_.Size(handle_, &size)) Fail(code, where);
  return size / record_size_;
}

void RecordFile::Read(std::span<std::uint8_t> record, Where where) {
  RequireRecordSize(record.size());
  RequireOpen(where);
  std::size_t got = 0;
  if (int code = files_.Read(handle_, position_ * record_size_, record.data(), record_size_, &got))
    Fail(code, where);
  if (got < record_size_) Fail(kDiskReadError, where);
  ++position_;
}

void RecordFile::Write(std::span<const std::uint8_t> record, Where where) {
  RequireRecordSize(record.size());
  RequireOpen(where);
  if (int code = files_.Write(handle_, position_ * record_size_, record.data(), record_size_))
    Fail(code, where);
  ++position_;
}

std::size_t RecordFile::ReadBlock(std::span<std::uint8_t> buffer, Where where) {
  RequireOpen(where);
  std::size_t wanted = buffer.size() / record_size_ * record_size_;
  std::size_t got = 0;
  if (int code = files_.Read(handle_, position_ * record_size_, buffer.data(), wanted, &got))
    Fail(code, where);
  std::size_t records = got / record_size_;
  position_ += records;
  return records;
}

void RecordFile::WriteBlock(std::span<const std::uint8_t> records, Where where) {
  RequireOpen(where);
  std::size_t count = records.size() / record_size_;
  if (int code =
          files_.Write(handle_, position_ * record_size_, records.data(), count * record_size_))
    Fail(code, where);
  position_ += count;
}

void RecordFile::Seek(std::uint64_t record, Where where) {
  RequireOpen(where);
  position_ = record;
}

void RecordFile::Sync(Where where) {
  RequireOpen(where);
  if (int code = files_.Sync(handle_)) Fail(code, where);
}

void RecordFile::Close(Where where) {
  RequireOpen(where);
  int handle = handle_;
  handle_ = -1;
  if (int code = files_.Close(handle)) Fail(code, where);
}

void RecordFile::Erase(FileSystem& files, std::string_view name, Where where) {
  if (int code = files.Erase(name)) Fail(code, where);
}

void RecordFile::Rename(FileSystem& files, std::string_view from, std::string_view to,
                        Where where) {
  if (int code = files.Rename(from, to)) Fail(code, where);
}

void RecordFile::Replace(FileSystem& files, std::string_view from, std::string_view to,
                         Where where) {
  if (int code = files.Replace(from, to)) Fail(code, where);
}

}  // namespace qav
