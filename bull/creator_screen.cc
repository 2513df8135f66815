#include "bull/creator_screen.h"

#include <string>
#include <vector>

namespace qav {

namespace {

// Code page 437 glyphs of the panel.
constexpr char kHorizontal = '\xC4';             // ─
const char* const kRightHalf = "\xDE";           // ▐
const char* const kLeftHalf = "\xDD";            // ▌
constexpr std::string_view kCellGlyph = "\xB1";  // ▒

constexpr int kKeepBackground = -1;
constexpr int kCellRow = 12;
constexpr int kPercentRow = 14;

struct Segment {
  int row;
  int column;
  std::string text;
  int foreground;
  int background;
};

std::string Repeat(char glyph, std::size_t count) { return std::string(count, glyph); }

std::string Track() {
  std::string track = "[";
  for (int i = 0; i < 12; ++i) track += "\xC4\xFE";  // ─■
  return track + "\xC4]";
}

std::string Captions() {
  return std::string("COLOR BULLETIN\x10   0% COMPLETE    ") +
         "B & W BULLETIN\x10   0% COMPLETE   ";
}

// The screen row by row, left to right. Rows 8 to 16 are framed by half blocks in columns 4
// and 76: white on the top and left, dark grey on the bottom and right, so the panel stands up.
const std::vector<Segment>& CreatorSegments() {
  static const std::vector<Segment> segments = {
      // The very first glyph is drawn before any background is set, so it keeps the sysop's.
      {8, 4, kRightHalf, 15, kKeepBackground},
      {8, 5, Repeat('\xDF', 71), 15, 7},
      {8, 76, kLeftHalf, 8, 0},
      {9, 4, kRightHalf, 15, 0},
      {9, 5, " \xDA" + Repeat(kHorizontal, 67), 8, 7},
      {9, 74, "\xBF ", 15, 7},
      {9, 76, kLeftHalf, 8, 0},
      {10, 4, kRightHalf, 15, 0},
      {10, 5, " \xB3" + std::string(14, ' '), 8, 7},
      {10, 21, "QUILLAMBERVISTOR V1.0 BULLETIN CREATOR!" + std::string(14, ' '), 14, 7},
      {10, 74, "\xB3 ", 15, 7},
      {10, 76, kLeftHalf, 8, 0},
      {11, 4, kRightHalf, 15, 0},
      {11, 5, " \xB3  \xDA" + Repeat(kHorizontal, 27), 8, 7},
      {11, 37, "\xBF    ", 15, 7},
      {11, 42, "\xDA" + Repeat(kHorizontal, 27), 8, 7},
      {11, 70, "\xBF   \xB3 ", 15, 7},
      {11, 76, kLeftHalf, 8, 0},
      {12, 4, kRightHalf, 15, 0},
      {12, 5, " \xB3  \xB3", 8, 7},
      {12, 10, Track(), 0, 7},
      {12, 37, "\xB3    ", 15, 7},
      {12, 42, "\xB3", 8, 7},
      {12, 43, Track(), 0, 7},
      {12, 70, "\xB3   \xB3 ", 15, 7},
      {12, 76, kLeftHalf, 8, 0},
      {13, 4, kRightHalf, 15, 0},
      {13, 5, " \xB3  \xC0", 8, 7},
      {13, 10, Repeat(kHorizontal, 27) + "\xD9    ", 15, 7},
      {13, 42, "\xC0", 8, 7},
      {13, 43, Repeat(kHorizontal, 27) + "\xD9   \xB3 ", 15, 7},
      {13, 76, kLeftHalf, 8, 0},
      {14, 4, kRightHalf, 15, 0},
      {14, 5, " \xB3  ", 8, 7},
      {14, 9, Captions(), 0, 7},
      {14, 74, "\xB3 ", 15, 7},
      {14, 76, kLeftHalf, 8, 0},
      {15, 4, kRightHalf, 15, 0},
      {15, 5, " \xC0", 8, 7},
      {15, 7, Repeat(kHorizontal, 67) + "\xD9 ", 15, 7},
      {15, 76, kLeftHalf, 8, 0},
      {16, 4, kRightHalf, 15, 0},
      {16, 5, Repeat('\xDC', 71), 8, 7},
      {16, 76, kLeftHalf, 8, 0},
      {17, 4, std::string(22, ' '), 15, 0},
      {17, 26, std::string(CreatorCaption), 15, 0},
  };
  return segments;
}

void Draw(Console& console, const Segment& segment) {
  console.MoveCursor(segment.column, segment.row);
  console.SetForeground(segment.foreground);
  if (segment.background != kKeepBackground) console.SetBackground(segment.background);
  console.WriteText(segment.text);
}

}  // namespace

void DrawCreatorScreen(Console& console) {
  for (const Segment& segment : CreatorSegments()) Draw(console, segment);
}

void AdvanceGauge(Console& console, Gauge& gauge) {
  console.MoveCursor(gauge.next_cell_column, kCellRow);
  ++gauge.next_cell_column;
  console.SetForeground(4);
  console.SetBackground(0);
  console.WriteText(kCellGlyph);
  gauge.percent = static_cast<std::int16_t>(gauge.percent + 4);
  console.SetForeground(1);
  console.SetBackground(7);
  int column = gauge.percent < 10    ? gauge.one_digit_column
               : gauge.percent < 100 ? gauge.two_digit_column
                                     : gauge.three_digit_column;
  console.MoveCursor(column, kPercentRow);
  console.WriteText(std::to_string(gauge.percent));
}

}  // namespace qav
