/*
 * Reads a small file into memory and cuts text into words or lines. The splitters return views
 * into the caller's text, so that text must outlive them: split a named string, not the temporary
 * that ReadSmallText returns.
 */
#include "files/small_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/unique_fd.h"

namespace qav {

std::string ReadSmallText(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd.get(), buffer, sizeof buffer);
    // A signal that came before any byte is neither an end of file nor a failure, so the read is
    // tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::vector<std::string_view> SplitWords(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  std::vector<std::string_view> words;
  std::size_t start = text.find_first_not_of(kBlanks);
  while (start != std::string_view::npos) {
    const std::size_t end = text.find_first_of(kBlanks, start);
    // For a last word with no blank after it, `end` is npos: substr takes it as "to the end", and
    // the search from npos below finds nothing and ends the loop.
    words.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    start = text.find_first_not_of(kBlanks, end);
  }
  return words;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace qav
