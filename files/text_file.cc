/*
 * Reads and writes DOS text through 128-byte buffers over a File. ReadLine draws bytes from
 * NextByte and PeekByte, which refill the buffer; Write fills its buffer and Flush empties it,
 * with Close sending the rest.
 */
#include "files/text_file.h"

#include "files/run_time_error.h"

namespace qav {

namespace {
constexpr int kEndOfData = 26;
}

// Equal indexes make the first PeekByte load the buffer.
void TextReader::Open(std::string_view name, Where where) {
  file_.Open(name, Access::kReadOnly, where);
  offset_ = 0;
  buffered_ = next_ = 0;
  ended_ = false;
  line_ended_ = lone_line_feed_ = false;
}

// Once ended_ is set it stays set until the next Open, so nothing behind byte 26 is returned.
int TextReader::PeekByte(Where where) {
  if (ended_) return -1;
  if (next_ == buffered_) {
    std::size_t got = file_.ReadAt(offset_, buffer_.data(), buffer_.size(), where);
    offset_ += got;
    buffered_ = got;
    next_ = 0;
    if (got == 0) {
      ended_ = true;
      return -1;
    }
  }
  if (buffer_[next_] == kEndOfData) {
    ended_ = true;
    return -1;
  }
  return buffer_[next_];
}

int TextReader::NextByte(Where where) {
  int byte = PeekByte(where);
  if (byte >= 0) ++next_;
  return byte;
}

std::string TextReader::ReadLine(Where where) {
  file_.RequireOpen(where);
  std::string line;
  line_ended_ = false;
  for (;;) {
    int byte = NextByte(where);
    if (byte < 0) return line;
    if (byte == '\r') break;
    if (byte == '\n') lone_line_feed_ = true;
    // Excess bytes are still consumed up to the CR: of 300 characters, 45 are dropped.
    if (line.size() < kTextCapacity) line.push_back(static_cast<char>(byte));
  }
  line_ended_ = true;
  // Peeking may load the next buffer, so a CR in byte 128 still finds its LF.
  if (PeekByte(where) == '\n') NextByte(where);
  return line;
}

void TextReader::Close(Where where) { file_.Close(where); }

void TextWriter::Create(std::string_view name, SpecialFile special, Where where) {
  // A writer still open loses nothing: its buffer goes out before it is closed.
  if (file_.is_open()) Close(where);
  if (name.empty()) {
    file_.OpenStandardOutput(where);
  } else {
    file_.CreateReplacing(name, special, where);
  }
  offset_ = 0;
  used_ = 0;
}

void TextWriter::Flush(Where where) {
  if (used_ == 0) return;
  std::size_t size = used_;
  // Emptied before the write, so a failed write is not sent again by a later Close.
  used_ = 0;
  file_.WriteAt(offset_, buffer_.data(), size, where);
  offset_ += size;
}

void TextWriter::Write(std::string_view text, Where where) {
  file_.RequireOpen(where);
  for (char c : text) {
    // Flushes only when another byte needs room, so exactly 128 bytes stay buffered.
    if (used_ == buffer_.size()) Flush(where);
    buffer_[used_++] = c;
  }
}

void TextWriter::WriteLine(std::string_view text, Where where) {
  Write(text, where);
  Write("\r\n", where);
}

void TextWriter::Close(Where where) {
  file_.RequireOpen(where);
  Flush(where);
  // On the disk before it takes the old file's name, or a power loss after the rename could
  // leave the BBS an empty bulletin.
  file_.Sync(where);
  file_.Close(where);
}

}  // namespace qav
