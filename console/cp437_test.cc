#include "console/cp437.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qav {
namespace {

// Each text sits in a heap block of exactly its size, so a decoder that reads on past a
// sequence cut short at the end is caught by the address sanitizer.
std::string FromExactBlock(std::string_view text) {
  auto block = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), block.get());
  return Utf8ToCp437(std::string_view(block.get(), text.size()));
}

TEST(Cp437, BrokenSequencesBecomeQuestionMarks) {
  struct Case {
    const char* name;
    std::string_view utf8;
    std::string_view cp437;
  };
  const Case kCases[] = {
      {"whole glyphs", "╔═►", "\xC9\xCD\x10"},
      {"two-byte glyph cut short at the end", "A\xC3", "A?"},
      {"three-byte glyph cut short at the end", "\xE2\x95", "?"},
      {"four-byte lead alone at the end", "\xF0", "?"},
      {"lead followed by a glyph, not a continuation", "\xE2═", "?\xCD"},
      {"lead followed by plain text",
       "\xC3"
       "AB",
       "?AB"},
      {"stray continuation bytes",
       "\x80\xBF"
       "A",
       "??A"},
      {"overlong form of a blank", "\xE0\x80\xA0", "?"},
      {"overlong lead", "\xC1\x81", "??"},
      {"surrogate", "\xED\xA0\x80", "?"},
      {"past the end of Unicode",
       "\xF4\x90\x80\x80"
       "A",
       "?A"},
      {"lead beyond any sequence",
       "\xF8"
       "A",
       "?A"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromExactBlock(c.utf8), c.cp437);
  }
}

}  // namespace
}  // namespace qav
