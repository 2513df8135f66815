#ifndef QAV_CONFIG_SCREEN_PICTURE_TEST_FIXTURE_H_
#define QAV_CONFIG_SCREEN_PICTURE_TEST_FIXTURE_H_

// Checks a screen against a picture given as runs of glyphs with their colours.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"

namespace qav {

/// `text` (UTF-8 glyphs) at `column` of `row` in foreground `fg` on background `bg`.
struct Span {
  int row;
  int column;
  std::string text;
  int fg;
  int bg;
};

inline std::string Times(const std::string& glyph, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += glyph;
  return out;
}

inline int Glyphs(const std::string& utf8) {
  int count = 0;
  for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
  return count;
}

/// Checks every span's text and colours; returns the cells the spans cover.
inline std::set<std::pair<int, int>> ExpectSpans(const Screen& screen,
                                                 const std::vector<Span>& spans) {
  std::set<std::pair<int, int>> covered;
  for (const Span& span : spans) {
    SCOPED_TRACE("row " + std::to_string(span.row) + " column " + std::to_string(span.column));
    int length = Glyphs(span.text);
    EXPECT_EQ(screen.Text(span.column, span.row, length), span.text);
    for (int column = span.column; column < span.column + length; ++column) {
      EXPECT_EQ(screen.At(column, span.row).attribute, span.fg | (span.bg << 4))
          << "at column " << column;
      covered.insert({column, span.row});
    }
  }
  return covered;
}

}  // namespace qav

#endif  // QAV_CONFIG_SCREEN_PICTURE_TEST_FIXTURE_H_
