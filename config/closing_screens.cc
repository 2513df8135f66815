#include "config/closing_screens.h"

#include <vector>

#include "config/text_runs.h"

namespace qav {

namespace {

constexpr int kBlack = 0;
constexpr int kRed = 4;
constexpr int kLightGrey = 7;
constexpr int kDarkGrey = 8;
constexpr int kYellow = 14;
constexpr int kWhite = 15;
constexpr int kBlinkingYellow = 142;

std::string One(char character) { return std::string(1, character); }

// The yellow rails that cross the red box on rows 11 and 15.
std::vector<TextRun> RailRow(char left, char right) {
  return {
      {Repeat(' ', 22), kYellow, kBlack},   {One(left) + One(kDoubleHorizontal), kYellow, kBlack},
      {One(kDoubleVertical), kRed, kBlack}, {Repeat(kDoubleHorizontal, 30), kYellow, kBlack},
      {One(kDoubleVertical), kRed, kBlack}, {One(kDoubleHorizontal) + One(right), kYellow, kBlack}};
}

std::vector<TextRun> BoxEdgeRow(char left, char right) {
  return {{Repeat(' ', 24), kRed, kBlack},
          {One(left) + Repeat(kDoubleHorizontal, 30) + One(right), kRed, kBlack}};
}

std::vector<std::vector<TextRun>> ClosingFrameRows() {
  return {
      BoxEdgeRow(kDoubleTopLeft, kDoubleTopRight),
      RailRow(kDoubleTopLeft, kDoubleTopRight),
      {{Repeat(' ', 21), kLightGrey, kBlack},
       {One(kFullBlock), kLightGrey, kBlack},
       {Repeat(kLowerHalf, 36), kDarkGrey, kLightGrey},
       {One(kFullBlock), kLightGrey, kBlack}},
      {{Repeat(' ', 21), kLightGrey, kBlack},
       {One(kFullBlock), kLightGrey, kBlack},
       {One(kLeftHalf), kDarkGrey, kLightGrey},
       {" " + One(kDoubleVertical) + Repeat(' ', 30) + One(kDoubleVertical) + " ", kRed, kBlack},
       {One(kRightHalf), kDarkGrey, kLightGrey},
       {One(kFullBlock), kLightGrey, kBlack}},
      {{Repeat(' ', 21), kBlack, kBlack}, {Repeat(kLowerHalf, 38), kDarkGrey, kLightGrey}},
      RailRow(kDoubleBottomLeft, kDoubleBottomRight),
      BoxEdgeRow(kDoubleBottomLeft, kDoubleBottomRight),
  };
}

// The farewell inside the red box, once in each colour.
void CycleColours(Console& console, int first_colour, std::string_view text, int milliseconds) {
  for (int colour = first_colour; colour <= kWhite; ++colour) {
    console.MoveCursor(27, 13);
    console.SetForeground(colour);
    console.WriteText(text);
    console.Pause(milliseconds);
  }
}

// The program ends here: the closing screen stands, the shell prompt comes below it.
void LeaveClosingScreen(Console& console) {
  console.SetAttribute(kWhite);
  console.MoveCursor(1, 24);
}

}  // namespace

void DrawClosingFrame(Console& console) {
  console.MoveCursor(1, 10);
  std::vector<std::vector<TextRun>> rows = ClosingFrameRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    WriteRuns(console, rows[i]);
    if (i + 1 < rows.size()) console.WriteLine();
  }
}

void FinishConfigured(Console& console) {
  console.SetForeground(kBlinkingYellow);
  console.MoveCursor(11, 19);
  console.WriteText("                      You're All Done!                       ");
  console.Pause(3500);
  console.ClearScreen();
  DrawClosingFrame(console);
  CycleColours(console, kBlack, "I Hope You Enjoy The Program!", 250);
  LeaveClosingScreen(console);
}

void FinishUnchanged(Console& console) {
  console.ClearScreen();
  DrawClosingFrame(console);
  CycleColours(console, 1, "I Hope You Enjoy The Program ", 200);
  LeaveClosingScreen(console);
}

}  // namespace qav
