#include "maint/status_screen.h"

#include <array>

#include "console/screen_piece.h"

namespace qav {

namespace {

// QUILLAMBERVISTOR in single-line box letters; each row is written from the logo's first
// column, its leading blanks centring the letters on the 80 columns.
constexpr const char* kUpperLogo[3] = {
    "      ┌─┐   ┬ ┬  ┬  ┬    ┬",
    "      │ │   │ │  │  │    │",
    "      └─┼┘  └─┘  ┴  ┴─┘  ┴─┘",
};
constexpr const char* kLowerLogo[3] = {
    " ┌─┐  ┌┬┐  ┬─┐  ┌─┐  ┬─┐  ┬  ┬  ┬  ┌─┐  ┌┬┐  ┌─┐  ┬─┐",
    " ├─┤  │││  ├─┤  ├┤   ├┬┘  └┐┌┘  │  └─┐   │   │ │  ├┬┘",
    " ┴ ┴  ┴ ┴  ┴─┘  └─┘  ┴└─   └┘   ┴  └─┘   ┴   └─┘  ┴└─",
};

constexpr char kBoxTop[] = "╔══════════════════════════════════╗";
constexpr char kBoxInner[] = "║                                  ║";
constexpr char kBoxBottom[] = "╚══════════════════════════════════╝";

// The screen in drawing order: the upper logo, the status box, the file box, the lower logo,
// the version and the title. Nothing sets a background: the sysop's stays behind it all.
const std::array<ScreenPiece, 16>& StatusScreen() {
  static const std::array<ScreenPiece, 16> pieces = {{
      {4, 24, kMagenta, kKeepBackground, kUpperLogo[0]},
      {5, 24, kBlue, kKeepBackground, kUpperLogo[1]},
      {6, 24, kLightBlue, kKeepBackground, kUpperLogo[2]},
      {8, 37, kRed, kKeepBackground, "STATUS!"},
      {9, 23, kYellow, kKeepBackground, kBoxTop},
      {10, 23, kYellow, kKeepBackground, kBoxInner},
      {11, 23, kYellow, kKeepBackground, kBoxBottom},
      {13, 26, kRed, kKeepBackground, "FILE CURRENTLY BEING PROCESSED"},
      {14, 23, kYellow, kKeepBackground, kBoxTop},
      {15, 23, kYellow, kKeepBackground, kBoxInner},
      {16, 23, kYellow, kKeepBackground, kBoxBottom},
      {18, 14, kMagenta, kKeepBackground, kLowerLogo[0]},
      {19, 14, kBlue, kKeepBackground, kLowerLogo[1]},
      {20, 14, kLightBlue, kKeepBackground, kLowerLogo[2]},
      {21, 35, kLightGreen, kKeepBackground, "VERSION 1.0"},
      {23, 27, kLightCyan, kKeepBackground, "NIGHTLY MAINTENANCE PROGRAM"},
  }};
  return pieces;
}

}  // namespace

void DrawStatusScreen(Console& console) { DrawPieces(console, StatusScreen()); }

namespace {

// Columns 25 to 57, up to the right border of the box.
constexpr int kLineWidth = 33;

// One write of the text padded to the box, so that no frame ever shows the line blanked
// between the old text and the new one. The night puts up to three texts here for every ad:
// the console holds the latest back until a frame or the end shows it.
void ShowLine(Console& console, int row, std::string_view text) {
  console.WriteStatusLine(kLineColumn, row, text, kLineWidth);
}

}  // namespace

void ShowStatus(Console& console, std::string_view text) { ShowLine(console, kStatusRow, text); }

void ShowStatus(Console& console, const StatusText& text) {
  console.WriteStatusLine(kLineColumn, kStatusRow, text, kLineWidth);
}

void ShowFileLine(Console& console, std::string_view text) { ShowLine(console, kFileRow, text); }

void ShowFileName(Console& console, std::string_view name) {
  console.SetForeground(kFileNameColour);
  ShowFileLine(console, name);
  console.SetForeground(kStatusColour);
}

}  // namespace qav
