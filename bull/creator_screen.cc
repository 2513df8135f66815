#include "bull/creator_screen.h"

#include <string>
#include <vector>

#include "console/palette.h"
#include "console/screen_piece.h"

namespace qav {

namespace {

constexpr int kCellRow = 12;
constexpr int kPercentRow = 14;

// The panel's face is light grey; its frame lines are dark grey on the top and left and white
// on the bottom and right, so the frame looks cut into the panel.
constexpr int kFace = kLightGrey;
constexpr int kShade = kDarkGrey;
constexpr int kLight = kWhite;

// Constant text, not strings built before main: a run that ends at its arguments never needs it.
constexpr const char* kTrack = "[─■─■─■─■─■─■─■─■─■─■─■─■─]";
constexpr const char* kCaptions =
    "COLOR BULLETIN►   0% COMPLETE    B & W BULLETIN►   0% COMPLETE   ";

// Row `row` from column 5 to 75, between the panel's edges: a white half block in column 4 and a
// dark grey one in column 76, so the panel stands up.
void AddPanelRow(std::vector<ScreenPiece>& pieces, int row, std::vector<ScreenPiece> inside) {
  pieces.push_back({row, 4, kLight, kBlack, "▐"});
  pieces.insert(pieces.end(), inside.begin(), inside.end());
  pieces.push_back({row, 76, kShade, kBlack, "▌"});
}

// The screen row by row, left to right.
std::vector<ScreenPiece> CreatorScreen() {
  // The very first glyph is drawn before any background is set, so it keeps the sysop's.
  std::vector<ScreenPiece> pieces = {{8, 4, kLight, kKeepBackground, "▐"},
                                     {8, 5, kLight, kFace, Repeat("▀", 71)},
                                     {8, 76, kShade, kBlack, "▌"}};
  AddPanelRow(pieces, 9,
              {{9, 5, kShade, kFace, " ┌" + Repeat("─", 67)}, {9, 74, kLight, kFace, "┐ "}});
  AddPanelRow(
      pieces, 10,
      {{10, 5, kShade, kFace, " │" + Repeat(" ", 14)},
       {10, 21, kYellow, kFace, "QUILLAMBERVISTOR V1.0 BULLETIN CREATOR!" + Repeat(" ", 14)},
       {10, 74, kLight, kFace, "│ "}});
  AddPanelRow(pieces, 11,
              {{11, 5, kShade, kFace, " │  ┌" + Repeat("─", 27)},
               {11, 37, kLight, kFace, "┐    "},
               {11, 42, kShade, kFace, "┌" + Repeat("─", 27)},
               {11, 70, kLight, kFace, "┐   │ "}});
  AddPanelRow(pieces, 12,
              {{12, 5, kShade, kFace, " │  │"},
               {12, 10, kBlack, kFace, kTrack},
               {12, 37, kLight, kFace, "│    "},
               {12, 42, kShade, kFace, "│"},
               {12, 43, kBlack, kFace, kTrack},
               {12, 70, kLight, kFace, "│   │ "}});
  AddPanelRow(pieces, 13,
              {{13, 5, kShade, kFace, " │  └"},
               {13, 10, kLight, kFace, Repeat("─", 27) + "┘    "},
               {13, 42, kShade, kFace, "└"},
               {13, 43, kLight, kFace, Repeat("─", 27) + "┘   │ "}});
  AddPanelRow(pieces, 14,
              {{14, 5, kShade, kFace, " │  "},
               {14, 9, kBlack, kFace, kCaptions},
               {14, 74, kLight, kFace, "│ "}});
  AddPanelRow(pieces, 15,
              {{15, 5, kShade, kFace, " └"}, {15, 7, kLight, kFace, Repeat("─", 67) + "┘ "}});
  AddPanelRow(pieces, 16, {{16, 5, kShade, kFace, Repeat("▄", 71)}});
  pieces.push_back({17, 4, kWhite, kBlack, Repeat(" ", 22)});
  pieces.push_back({17, 26, kWhite, kBlack, std::string(kCreatorCaption)});
  return pieces;
}

}  // namespace

void DrawCreatorScreen(Console& console) { DrawPieces(console, CreatorScreen()); }

void AdvanceGauge(Console& console, Gauge& gauge) {
  int cell_column = gauge.NextCellColumn();
  ++gauge.steps;
  std::int16_t percent = gauge.Percent();
  int digits_before_last = percent < 10 ? 0 : percent < 100 ? 1 : 2;
  const ScreenPiece step[] = {
      {kCellRow, cell_column, kRed, kBlack, "▒"},
      {kPercentRow, gauge.last_digit_column - digits_before_last, kBlue, kLightGrey,
       std::to_string(percent)},
  };
  DrawPieces(console, step);
}

}  // namespace qav
