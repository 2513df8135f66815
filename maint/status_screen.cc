#include "maint/status_screen.h"

#include <string>

#include "console/cp437.h"

namespace qav {

namespace {

constexpr int kMagenta = 5;
constexpr int kBlue = 1;
constexpr int kLightBlue = 9;
constexpr int kRed = 4;
constexpr int kYellow = 14;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;

// QUILLAMBERVISTOR in single-line box letters; each row is written from the logo's first
// column, its leading blanks centring the letters on the 80 columns.
constexpr std::string_view kUpperLogo[3] = {
    "      ┌─┐   ┬ ┬  ┬  ┬    ┬",
    "      │ │   │ │  │  │    │",
    "      └─┼┘  └─┘  ┴  ┴─┘  ┴─┘",
};
constexpr std::string_view kLowerLogo[3] = {
    " ┌─┐  ┌┬┐  ┬─┐  ┌─┐  ┬─┐  ┬  ┬  ┬  ┌─┐  ┌┬┐  ┌─┐  ┬─┐",
    " ├─┤  │││  ├─┤  ├┤   ├┬┘  └┐┌┘  │  └─┐   │   │ │  ├┬┘",
    " ┴ ┴  ┴ ┴  ┴─┘  └─┘  ┴└─   └┘   ┴  └─┘   ┴   └─┘  ┴└─",
};

constexpr std::string_view kBoxTop = "╔══════════════════════════════════╗";
constexpr std::string_view kBoxInner = "║                                  ║";
constexpr std::string_view kBoxBottom = "╚══════════════════════════════════╝";

}  // namespace

const std::array<ScreenStep, 16> StatusScreenSteps = {{
    {4, 24, kMagenta, kUpperLogo[0]},
    {5, 24, kBlue, kUpperLogo[1]},
    {6, 24, kLightBlue, kUpperLogo[2]},
    {8, 37, kRed, "STATUS!"},
    {9, 23, kYellow, kBoxTop},
    {10, 23, kYellow, kBoxInner},
    {11, 23, kYellow, kBoxBottom},
    {13, 26, kRed, "FILE CURRENTLY BEING PROCESSED"},
    {14, 23, kYellow, kBoxTop},
    {15, 23, kYellow, kBoxInner},
    {16, 23, kYellow, kBoxBottom},
    {18, 14, kMagenta, kLowerLogo[0]},
    {19, 14, kBlue, kLowerLogo[1]},
    {20, 14, kLightBlue, kLowerLogo[2]},
    {21, 35, kLightGreen, "VERSION 1.0"},
    {23, 27, kLightCyan, "NIGHTLY MAINTENANCE PROGRAM"},
}};

void DrawStatusScreen(Console& console) {
  int colour = -1;
  for (const ScreenStep& step : StatusScreenSteps) {
    if (step.colour != colour) console.SetForeground(step.colour);
    colour = step.colour;
    console.MoveCursor(step.column, step.row);
    console.WriteText(Utf8ToCp437(step.text));
  }
}

namespace {

// 33 spaces: columns 25 to 57, up to the right border of the box.
constexpr std::string_view kBlanking = "                                 ";
static_assert(kBlanking.size() == 33);

void ShowLine(Console& console, int row, std::string_view text) {
  console.MoveCursor(kLineColumn, row);
  console.WriteText(kBlanking);
  console.MoveCursor(kLineColumn, row);
  console.WriteText(text);
}

}  // namespace

void ShowStatus(Console& console, std::string_view text) { ShowLine(console, kStatusRow, text); }

void ShowFileLine(Console& console, std::string_view text) { ShowLine(console, kFileRow, text); }

void ShowFileName(Console& console, std::string_view name) {
  console.SetForeground(kFileNameColour);
  ShowFileLine(console, name);
  console.SetForeground(kStatusColour);
}

}  // namespace qav
