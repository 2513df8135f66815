/*
 * Ends the set-up with a framed farewell, in one form for a QAV.CFG written and another for one
 * kept. Both clear the screen, draw the frame, rewrite the farewell in one colour after another
 * and park the cursor below. The clear has to come before the frame, which covers only rows 10 to
 * 16 and would otherwise leave the set-up screen around it.
 */
#include "config/closing_screens.h"

#include <string>
#include <vector>

#include "console/palette.h"
#include "console/screen_piece.h"

namespace qav {

namespace {

constexpr int kBlinkingYellow = kBlink + kYellow;

// The yellow rails that cross the red box on rows 11 and 15.
void AddRailRow(std::vector<ScreenPiece>& pieces, int row, std::string_view left,
                std::string_view right) {
  // After 22 blanks the rail's corners fall in columns 23 and 58, and the red sides in columns 25
  // and 56, in line with the corners from AddBoxEdgeRow.
  pieces.push_back({row, 1, kYellow, kBlack, std::string(22, ' ')});
  pieces.push_back(Beside(kYellow, kBlack, std::string(left) + "═"));
  pieces.push_back(Beside(kRed, kBlack, "║"));
  pieces.push_back(Beside(kYellow, kBlack, Repeat("═", 30)));
  pieces.push_back(Beside(kRed, kBlack, "║"));
  pieces.push_back(Beside(kYellow, kBlack, "═" + std::string(right)));
}

void AddBoxEdgeRow(std::vector<ScreenPiece>& pieces, int row, std::string_view left,
                   std::string_view right) {
  pieces.push_back({row, 1, kRed, kBlack, std::string(24, ' ')});
  pieces.push_back(Beside(kRed, kBlack, std::string(left) + Repeat("═", 30) + std::string(right)));
}

// Rows 10 to 16 from column 1: the red box, its rails and the grey plinth around its middle.
std::vector<ScreenPiece> ClosingFrame() {
  std::vector<ScreenPiece> pieces;
  AddBoxEdgeRow(pieces, 10, "╔", "╗");
  AddRailRow(pieces, 11, "╔", "╗");
  pieces.insert(pieces.end(), {{12, 1, kLightGrey, kBlack, std::string(21, ' ')},
                               Beside(kLightGrey, kBlack, "█"),
                               Beside(kDarkGrey, kLightGrey, Repeat("▄", 36)),
                               Beside(kLightGrey, kBlack, "█")});
  // The plinth's outer blocks stand in columns 22 and 59, and the 30 blanks between the red sides,
  // columns 26 to 55, are the room for the farewell.
  pieces.insert(pieces.end(), {{13, 1, kLightGrey, kBlack, std::string(21, ' ')},
                               Beside(kLightGrey, kBlack, "█"),
                               Beside(kDarkGrey, kLightGrey, "▌"),
                               Beside(kRed, kBlack, " ║" + std::string(30, ' ') + "║ "),
                               Beside(kDarkGrey, kLightGrey, "▐"),
                               Beside(kLightGrey, kBlack, "█")});
  pieces.insert(pieces.end(), {{14, 1, kBlack, kBlack, std::string(21, ' ')},
                               Beside(kDarkGrey, kLightGrey, Repeat("▄", 38))});
  AddRailRow(pieces, 15, "╚", "╝");
  AddBoxEdgeRow(pieces, 16, "╚", "╝");
  return pieces;
}

// The farewell inside the red box, once in each colour.
void CycleColours(Console& console, int first_colour, std::string_view text, int milliseconds) {
  for (int colour = first_colour; colour <= kWhite; ++colour) {
    // Writing moves the cursor, so each pass returns to column 27. The 29 characters of either
    // farewell then end at column 55, just inside the red side.
    console.MoveCursor(27, 13);
    console.SetForeground(colour);
    console.WriteText(text);
    console.Pause(milliseconds);
  }
}

// The program ends here: the closing screen stands, the shell prompt comes below it.
void LeaveClosingScreen(Console& console) {
  console.SetAttribute(AttributeOf(kWhite, kBlack));
  console.MoveCursor(1, 24);
}

}  // namespace

void DrawClosingFrame(Console& console) { DrawPieces(console, ClosingFrame()); }

void FinishConfigured(Console& console) {
  console.SetForeground(kBlinkingYellow);
  console.MoveCursor(11, 19);
  // 22 blanks, 16 characters and 23 blanks fill columns 11 to 71, so nothing of the last question
  // and answer is left on the prompt row.
  console.WriteText(std::string(22, ' ') + std::string(kAllDone) + std::string(23, ' '));
  console.Pause(3500);
  console.ClearScreen();
  DrawClosingFrame(console);
  // Sixteen colours at 250 ms take 4 seconds. The first is black on black, so the farewell appears
  // only with the second.
  CycleColours(console, kBlack, kConfiguredFarewell, 250);
  LeaveClosingScreen(console);
}

void FinishUnchanged(Console& console) {
  console.ClearScreen();
  DrawClosingFrame(console);
  // Starting at blue leaves out black, so the farewell shows at once and the 15 passes take 3
  // seconds.
  CycleColours(console, kBlue, kUnchangedFarewell, 200);
  LeaveClosingScreen(console);
}

}  // namespace qav
