#ifndef QAV_FILES_RECORD_FILE_H_
#define QAV_FILES_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <span>
#include <string_view>

#include "files/file.h"
#include "files/file_system.h"

namespace qav {

/// A data file of fixed-size records, moved with its handle and position but never copied.
/// Every operation that fails ends the run with the DOS code of the failure (Fail), located at
/// the caller's line; an operation on a file that is not open fails with 103.
class RecordFile {
 public:
  using Where = std::source_location;

  /// A file still open when the run ends early is closed without a word.
  RecordFile(FileSystem& files, std::size_t record_size)
      : file_(files), record_size_(record_size) {}
  RecordFile(RecordFile&&) noexcept = default;
  RecordFile& operator=(RecordFile&&) noexcept = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  /// Opens an existing file for reading and writing at record 0 (2, 3, 4, 5).
  void Open(std::string_view name, Where where = Where::current());
  /// Opens an existing regular file for reading only, at record 0 (2, 3, 4, 5).
  void OpenReadOnly(std::string_view name, Where where = Where::current());
  /// Makes the new file, named `work_name` beside the open `old`, that is to replace `old` whole
  /// (FileSystem::CreateReplacement), open for reading and writing at record 0: whatever stood
  /// under that name is removed, never followed.
  void CreateReplacement(const RecordFile& old, std::string_view work_name,
                         Where where = Where::current());
  /// The number of whole records; a trailing part-record is not counted.
  std::uint64_t Count(Where where = Where::current());
  /// Reads one record at the position and moves on; fewer bytes than a record left: 100. A
  /// buffer shorter than a record throws std::invalid_argument (a fault of the program), as
  /// does one given to Write.
  void Read(std::span<std::uint8_t> record, Where where = Where::current());
  /// Writes one record at the position and moves on; a short write (disk full): 101.
  void Write(std::span<const std::uint8_t> record, Where where = Where::current());
  /// Reads as many whole records as fit in `buffer` from the position on and moves past them;
  /// returns how many were read (fewer only at the end of the file).
  std::size_t ReadBlock(std::span<std::uint8_t> buffer, Where where = Where::current());
  /// Reads exactly as many whole records as fit in `buffer` and moves past them; fewer left in
  /// the file: 100, and the position stays.
  void ReadWholeBlock(std::span<std::uint8_t> buffer, Where where = Where::current());
  /// Writes whole records at the position and moves past them.
  void WriteBlock(std::span<const std::uint8_t> records, Where where = Where::current());
  /// Writes whole records at the end of the file as it is then (File::Append); the position
  /// stays.
  void AppendBlock(std::span<const std::uint8_t> records, Where where = Where::current());
  void Seek(std::uint64_t record, Where where = Where::current());
  /// Puts everything written on the disk.
  void Sync(Where where = Where::current());
  /// A new file of CreateReplacement, synced, takes the name of the file it replaces in one
  /// rename, its directory put on the disk; it stays open, now the file under that name.
  void PutInPlace(Where where = Where::current()) { file_.PutInPlace(where); }
  /// Whether another handle, of this process or another, has the file open; false also where
  /// the host cannot tell.
  bool InUseElsewhere(Where where = Where::current()) { return file_.InUseElsewhere(where); }
  void Close(Where where = Where::current());

  bool is_open() const { return file_.is_open(); }
  std::uint64_t position() const { return position_; }
  /// The file underneath, for what is no matter of records (its facts, a lease, a lock).
  File& file() { return file_; }

 private:
  void RequireRecordSize(std::size_t size) const;

  File file_;
  std::size_t record_size_;
  std::uint64_t position_ = 0;
};

}  // namespace qav

#endif  // QAV_FILES_RECORD_FILE_H_
