#ifndef QAV_TESTS_ENTRY_SEQUENCES_H_
#define QAV_TESTS_ENTRY_SEQUENCES_H_

// What a terminal's terminfo entry lets a program send it, read by the tests on their own, to
// check the bytes a program sent against.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace qav::test {

/// Every sequence of terminal `term`'s entry that a screen of 80 x 25 could use, as the terminal
/// gets it (padding left out): the cursor moved to each cell, every combination of attributes,
/// each colour the entry counts, the switches, clears and line ends.
class EntrySequences {
 public:
  explicit EntrySequences(const std::string& term);

  /// False when the entry could not be read.
  bool found() const { return found_; }
  /// The length of the longest of the entry's sequences at `at` in `bytes`; 0 when none is.
  std::size_t MatchAt(std::string_view bytes, std::size_t at) const;
  /// The first control byte in `bytes` that no sequence of the entry accounts for, with what
  /// follows it (escaped); empty when every one belongs to a sequence of the entry.
  std::string FirstForeign(std::string_view bytes) const;
  /// The entry's capability `name` as sent; empty when it has none.
  std::string Capability(const char* name) const;

 private:
  bool found_ = false;
  std::set<std::string, std::less<>> sequences_;
  std::set<std::string, std::less<>> plain_;  // "name=value" of the plain capabilities
  std::size_t longest_ = 0;
};

}  // namespace qav::test

#endif  // QAV_TESTS_ENTRY_SEQUENCES_H_
