// Arbitrary text as the kernel's lock table (/proc/locks), asked for the file on its first line
// ("08:01:500"; 8:1:500 when that line says nothing else): the holder named is a process number
// the table holds, the first listed holder of that file, whatever else the table says.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "process/run_lock.h"

namespace {

struct Asked {
  unsigned major = 8;
  unsigned minor = 1;
  unsigned long inode = 500;
};

template <typename Number>
void ReadNumber(std::string_view text, int base, Number* number) {
  Number read{};
  auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), read, base);
  if (error == std::errc() && stop == text.data() + text.size() && !text.empty()) *number = read;
}

Asked AskedIn(std::string_view line) {
  Asked asked;
  const std::size_t first = line.find(':');
  const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
  if (second == std::string_view::npos) return asked;
  ReadNumber(line.substr(0, first), 16, &asked.major);
  ReadNumber(line.substr(first + 1, second - first - 1), 16, &asked.minor);
  ReadNumber(line.substr(second + 1), 10, &asked.inode);
  return asked;
}

// Whether one of the table's whitespace-separated words is the number `pid`, as written.
bool HoldsNumber(const std::string& table, pid_t pid) {
  std::istringstream words(table);
  std::string word;
  while (words >> word) {
    pid_t number = 0;
    ReadNumber(word, 10, &number);
    if (number == pid) return true;
  }
  return false;
}

std::string FileField(unsigned major, unsigned minor, unsigned long inode) {
  char text[64];
  std::snprintf(text, sizeof text, "%02x:%02x:%lu", major, minor, inode);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  const Asked asked = AskedIn(std::string_view(input).substr(0, line_end));
  const std::string table = line_end == std::string::npos ? "" : input.substr(line_end + 1);
  auto holder = [&](const std::string& text) {
    return qav::LockHolder(text, asked.major, asked.minor, asked.inode);
  };

  const pid_t found = holder(table);
  FUZZ_CHECK(found >= 0);
  if (found > 0) FUZZ_CHECK(HoldsNumber(table, found));

  // A lock of another file, before or after, changes nothing; a holder of this file listed
  // first is the one named, and one listed last is named only when no other holds it.
  const std::string file = FileField(asked.major, asked.minor, asked.inode);
  const std::string other = FileField(asked.major, asked.minor ^ 1, asked.inode);
  const std::string other_lock = "1: FLOCK  ADVISORY  WRITE 4242 " + other + " 0 EOF\n";
  const std::string this_lock = "1: POSIX  ADVISORY  READ  4343 " + file + " 0 EOF\n";
  FUZZ_CHECK(holder(other_lock + table) == found);
  FUZZ_CHECK(holder(table + "\n" + other_lock) == found);
  FUZZ_CHECK(holder(this_lock + table) == 4343);
  FUZZ_CHECK(holder(table + "\n" + this_lock) == (found > 0 ? found : 4343));
  return 0;
}
