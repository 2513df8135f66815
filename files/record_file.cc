/*
 * Turns record numbers into byte offsets in a File. The position is kept here, counted in records,
 * and multiplied by the record size at each positioned read or write. It moves on only after the
 * file call has returned, so a call that throws leaves it where it was. Appending neither uses nor
 * moves it.
 */
#include "files/record_file.h"

#include <stdexcept>

#include "files/run_time_error.h"

namespace qav {

// A buffer shorter than a record is a fault of the program, never of the files: stop before
// reading or writing past its end.
void RecordFile::RequireRecordSize(std::size_t size) const {
  if (size < record_size_) throw std::invalid_argument("record buffer shorter than a record");
}

void RecordFile::Open(std::string_view name, Where where) {
  file_.Open(name, Access::kReadWrite, where);
  position_ = 0;
}

void RecordFile::OpenReadOnly(std::string_view name, Where where) {
  file_.Open(name, Access::kReadOnly, where);
  position_ = 0;
}

void RecordFile::CreateReplacement(const RecordFile& old, std::string_view work_name, Where where) {
  file_.CreateReplacement(old.file_, work_name, where);
  position_ = 0;
}

std::uint64_t RecordFile::Count(Where where) { return file_.Size(where) / record_size_; }

void RecordFile::Read(std::span<std::uint8_t> record, Where where) {
  RequireRecordSize(record.size());
  // The length is the record size, not the buffer's, so bytes past the first record stay
  // untouched.
  file_.ReadAllAt(position_ * record_size_, record.data(), record_size_, where);
  ++position_;
}

void RecordFile::Write(std::span<const std::uint8_t> record, Where where) {
  RequireRecordSize(record.size());
  file_.WriteAt(position_ * record_size_, record.data(), record_size_, where);
  ++position_;
}

std::size_t RecordFile::ReadBlock(std::span<std::uint8_t> buffer, Where where) {
  // Rounds down to whole records: with 128-byte records a 300-byte buffer asks for 256 bytes, and
  // if 200 come back, one record is counted and the position moves by 1.
  std::size_t wanted = buffer.size() / record_size_ * record_size_;
  std::size_t records =
      file_.ReadAt(position_ * record_size_, buffer.data(), wanted, where) / record_size_;
  position_ += records;
  return records;
}

void RecordFile::ReadWholeBlock(std::span<std::uint8_t> buffer, Where where) {
  std::size_t wanted = buffer.size() / record_size_ * record_size_;
  file_.ReadAllAt(position_ * record_size_, buffer.data(), wanted, where);
  position_ += wanted / record_size_;
}

void RecordFile::WriteBlock(std::span<const std::uint8_t> records, Where where) {
  // A part-record at the end of the span is left out without an error, and a span shorter than a
  // record counts as 0 records.
  std::size_t count = records.size() / record_size_;
  file_.WriteAt(position_ * record_size_, records.data(), count * record_size_, where);
  position_ += count;
}

void RecordFile::AppendBlock(std::span<const std::uint8_t> records, Where where) {
  std::size_t count = records.size() / record_size_;
  file_.Append(records.data(), count * record_size_, where);
}

void RecordFile::Seek(std::uint64_t record, Where where) {
  // Seeking does no file operation that could fail, so a closed file has to be caught here; the
  // record number is not checked against the file's size.
  file_.RequireOpen(where);
  position_ = record;
}

void RecordFile::Sync(Where where) { file_.Sync(where); }

void RecordFile::Close(Where where) { file_.Close(where); }

}  // namespace qav
