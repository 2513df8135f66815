/*
 * Renders the final screen row by row into one plain string and writes it to the descriptor in a
 * single step.
 */
#include "console/headless_presenter.h"

#include <unistd.h>

#include <cerrno>

#include "console/cp437.h"
#include "files/write_all.h"

namespace qav {

std::string PlainScreenText(const Screen& screen, Charset charset) {
  std::string out;
  std::size_t pending_rows = 0;
  for (int row = 1; row <= Screen::kRows; ++row) {
    std::string bytes = screen.RowBytes(row);
    // The length 3 keeps the NUL in the set; a plain literal would end before it.
    std::size_t end = bytes.find_last_not_of(std::string_view(" \0\xff", 3));
    if (end == std::string::npos) {
      ++pending_rows;
      continue;
    }
    // Blank rows are only counted until a later row has text, so trailing ones never get out.
    out.append(pending_rows, '\n');
    pending_rows = 0;
    std::string_view row_text = std::string_view(bytes).substr(0, end + 1);
    out += charset == Charset::kAscii ? Cp437ToAscii(row_text) : Cp437ToUtf8(row_text);
    out += '\n';
  }
  return out;
}

void HeadlessPresenter::Finish(const Screen& screen) {
  std::string text = PlainScreenText(screen);
  if (text.empty()) return;
  const Charset charset = charset_();
  if (charset != Charset::kUtf8) text = PlainScreenText(screen, charset);
  WriteAll(fd_, text);
}

}  // namespace qav
