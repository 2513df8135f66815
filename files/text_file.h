#ifndef QAV_FILES_TEXT_FILE_H_
#define QAV_FILES_TEXT_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "files/file.h"
#include "files/file_system.h"

namespace qav {

/// Texts held in memory (answers, paths, lines) hold at most this many characters.
inline constexpr std::size_t kTextCapacity = 255;

/// A text file opened read-only and read line by line the DOS way: a line ends at CR, an LF right
/// after the CR belongs to that line end, byte 26 ends the data, a line longer than 255
/// characters is cut (the rest skipped), and reading past the end gives empty lines.
class TextReader {
 public:
  using Where = std::source_location;

  explicit TextReader(FileSystem& files) : file_(files) {}
  TextReader(TextReader&&) noexcept = default;
  TextReader& operator=(TextReader&&) noexcept = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  void Open(std::string_view name, Where where = Where::current());
  std::string ReadLine(Where where = Where::current());
  void Close(Where where = Where::current());

  /// Whether the line ReadLine took last ended at a CR; false when the data ended first.
  bool line_ended() const { return line_ended_; }
  /// Whether a line read so far held an LF that no CR came before: a text with Linux line ends,
  /// which the DOS way reads as one long line.
  bool lone_line_feed_read() const { return lone_line_feed_; }
  /// The whole path of the file.
  const std::string& path() const { return file_.path(); }

 private:
  int NextByte(Where where);  // -1 at the end of the data
  int PeekByte(Where where);

  File file_;
  bool line_ended_ = false;
  bool lone_line_feed_ = false;
  std::uint64_t offset_ = 0;
  std::array<std::uint8_t, 128> buffer_{};
  std::size_t buffered_ = 0;
  std::size_t next_ = 0;
  bool ended_ = false;
};

/// A text file written through a 128-byte buffer; lines end with CR LF and no byte 26 is added.
/// A file replaces what its name names whole when it is closed (FileSystem::CreateReplacing), so
/// a run that ends early leaves the old file standing; a device or a FIFO is written straight,
/// and an empty name is standard output, where a run cut short leaves a beginning.
class TextWriter {
 public:
  using Where = std::source_location;

  explicit TextWriter(FileSystem& files) : file_(files) {}
  TextWriter(TextWriter&&) noexcept = default;
  TextWriter& operator=(TextWriter&&) noexcept = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  /// Opens the new file (3, 4, 5; 152 for a FIFO that nothing reads); an empty name is standard
  /// output.
  void Create(std::string_view name, Where where = Where::current()) {
    Create(name, SpecialFile::kWriteStraight, where);
  }
  /// As Create, a FIFO or a device under the name written straight or refused (5) as `special`
  /// says.
  void Create(std::string_view name, SpecialFile special, Where where = Where::current());
  void Write(std::string_view text, Where where = Where::current());
  void WriteLine(std::string_view text = {}, Where where = Where::current());
  /// Writes out the buffer, puts the file on the disk, closes it and puts it in place (101 when
  /// the disk is full).
  void Close(Where where = Where::current());

  bool is_open() const { return file_.is_open(); }
  /// The whole path of the file being written.
  const std::string& path() const { return file_.path(); }

 private:
  void Flush(Where where);

  File file_;
  std::uint64_t offset_ = 0;
  std::array<char, 128> buffer_{};
  std::size_t used_ = 0;
};

}  // namespace qav

#endif  // QAV_FILES_TEXT_FILE_H_
