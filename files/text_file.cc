#include "files/text_file.h"

#include "files/run_time_error.h"

namespace qav {

namespace {
constexpr int kEndOfData = 26;
}

TextReader::TextReader(FileSystem& files) : files_(files) {}

TextReader::~TextReader() {
  if (handle_ >= 0) files_.Close(handle_);
}

void TextReader::Open(std::string_view name, Where where) {
  if (handle_ >= 0) Close(where);
  int handle = -1;
  if (int code = files_.Open(name, Access::kReadOnly, &handle)) Fail(code, where);
  handle_ = handle;
  offset_ = 0;
  buffered_ = next_ = 0;
  ended_ = false;
}

int TextReader::PeekByte(Where where) {
  if (ended_) return -1;
  if (next_ == buffered_) {
    if (handle_ < 0) Fail(kFileNotOpen, where);
    std::size_t got = 0;
    if (int code = files_.Read(handle_, offset_, buffer_.data(), buffer_.size(), &got))
      Fail(code, where);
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
  if (handle_ < 0) Fail(kFileNotOpen, where);
  std::string line;
  for (;;) {
    int byte = NextByte(where);
    if (byte < 0) return line;
    if (byte == '\r') break;
    if (line.size() < kTextCapacity) line.push_back(static_cast<char>(byte));
  }
  if (PeekByte(where) == '\n') NextByte(where);
  return line;
}

void TextReader::Close(Where where) {
  if (handle_ < 0) Fail(kFileNotOpen, where);
  int handle = handle_;
  handle_ = -1;
  if (int code = files_.Close(handle)) Fail(code, where);
}

TextWriter::TextWriter(FileSystem& files) : files_(files) {}

TextWriter::~TextWriter() {
  if (handle_ >= 0) files_.Close(handle_);
}

void TextWriter::Create(std::string_view name, Where where) {
  if (handle_ >= 0) Close(where);
  int handle = -1;
  int code = name.empty() ? files_.OpenStandardOutput(&handle) : files_.Create(name, &handle);
  if (code) Fail(code, where);
  handle_ = handle;
  offset_ = 0;
  used_ = 0;
}

void TextWriter::Flush(Where where) {
  if (used_ == 0) return;
  std::size_t size = used_;
  used_ = 0;
  if (int code = files_.Write(handle_, offset_, buffer_.data(), size)) Fail(code, where);
  offset_ += size;
}

void TextWriter::Write(std::string_view text, Where where) {
  if (handle_ < 0) Fail(kFileNotOpen, where);
  for (char c : text) {
    if (used_ == buffer_.size()) Flush(where);
    buffer_[used_++] = c;
  }
}

void TextWriter::WriteLine(std::string_view text, Where where) {
  Write(text, where);
  Write("\r\n", where);
}

void TextWriter::Close(Where where) {
  if (handle_ < 0) Fail(kFileNotOpen, where);
  Flush(where);
  int handle = handle_;
  handle_ = -1;
  if (int code = files_.Close(handle)) Fail(code, where);
}

}  // namespace qav
