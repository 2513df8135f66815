#include "config/banner.h"

#include <vector>

#include "config/text_runs.h"

namespace qav {

namespace {

constexpr int kBlack = 0;
constexpr int kRed = 4;
constexpr int kMagenta = 5;
constexpr int kLightGrey = 7;
constexpr int kDarkGrey = 8;
constexpr int kLightMagenta = 13;
constexpr int kYellow = 14;
constexpr int kWhite = 15;

constexpr std::string_view kTitleField =
    "              Q U I L L A M B E R V I S T O R   V1.0!              ";
constexpr std::string_view kProgramField =
    "             QAVCFG.EXE - CONFIGURATION PROGRAM              ";
constexpr std::string_view kHeadingField =
    "                          EXAMPLES                           ";
static_assert(kTitleField.size() == 67);
static_assert(kProgramField.size() == 61);
static_assert(kHeadingField.size() == 61);

// Column 7 to 75 of a row inside the outer frame: `inner` between the two edge blocks.
std::vector<TextRun> FramedRow(std::vector<TextRun> inner) {
  std::vector<TextRun> row = {{std::string(1, kFullBlock), kWhite, kBlack}};
  row.insert(row.end(), inner.begin(), inner.end());
  row.push_back({std::string(1, kFullBlock), kDarkGrey, kBlack});
  return row;
}

// A row of the inner frame: the 61 columns 11 to 71 between its raised edges.
std::vector<TextRun> InnerRow(std::string text, int foreground) {
  return FramedRow({{Repeat(kFullBlock, 2), kLightGrey, kBlack},
                    {std::string(1, kFullBlock), kDarkGrey, kBlack},
                    {std::move(text), foreground, kBlack},
                    {std::string(1, kFullBlock), kWhite, kBlack},
                    {Repeat(kFullBlock, 2), kLightGrey, kBlack}});
}

std::vector<TextRun> InnerEdgeRow() {
  return FramedRow({{Repeat(kFullBlock, 2), kLightGrey, kBlack},
                    {Repeat(kLowerHalf, 63), kDarkGrey, kLightGrey},
                    {Repeat(kFullBlock, 2), kLightGrey, kBlack}});
}

std::string BoxRow(char left, char fill, char right) {
  return std::string(1, left) + Repeat(fill, 59) + std::string(1, right);
}

// Rows 3 to 22 of the set-up screen, each from column 7.
std::vector<std::vector<TextRun>> BannerRows() {
  std::vector<std::vector<TextRun>> rows;
  rows.push_back(FramedRow({{Repeat(kUpperHalf, 67), kWhite, kLightGrey}}));
  rows.push_back(FramedRow({{std::string(kTitleField), kBlack, kLightGrey}}));
  rows.push_back(InnerEdgeRow());
  rows.push_back(InnerRow(std::string(kProgramField), kRed));
  rows.push_back(InnerEdgeRow());
  rows.push_back(InnerRow(std::string(kHeadingField), kLightMagenta));
  rows.push_back(InnerRow(BoxRow(kDoubleTopLeft, kDoubleHorizontal, kDoubleTopRight), kMagenta));
  for (int row = 10; row <= 16; ++row) {
    rows.push_back(InnerRow(BoxRow(kDoubleVertical, ' ', kDoubleVertical), kMagenta));
  }
  rows.push_back(
      InnerRow(BoxRow(kDoubleBottomLeft, kDoubleHorizontal, kDoubleBottomRight), kMagenta));
  rows.push_back(InnerEdgeRow());
  rows.push_back(InnerRow(Repeat(' ', 61), kWhite));
  rows.push_back(FramedRow({{Repeat(kFullBlock, 2), kLightGrey, kBlack},
                            {std::string(1, kUpperHalf), kDarkGrey, kLightGrey},
                            {Repeat(kUpperHalf, 62), kWhite, kLightGrey},
                            {Repeat(kFullBlock, 2), kLightGrey, kBlack}}));
  rows.push_back(FramedRow({{std::string(kFirstCreditCaption), kBlack, kLightGrey}}));
  rows.push_back(FramedRow({{Repeat(kLowerHalf, 67), kDarkGrey, kLightGrey}}));
  return rows;
}

}  // namespace

void DrawBanner(Console& console) {
  console.SetAttribute(0);
  console.ClearScreen();
  console.WriteLine();
  console.WriteLine();
  for (const std::vector<TextRun>& row : BannerRows()) {
    console.SetForeground(kWhite);
    console.SetBackground(kBlack);
    console.WriteText("      ");
    WriteRuns(console, row);
    console.WriteLine();
  }
  console.SetForeground(kYellow);
  console.WriteText(Repeat(' ', 24));
  console.WriteText(kSecondCreditCaption);
}

void ClearHelpBox(Console& console) {
  for (int row = 10; row <= 16; ++row) {
    console.MoveCursor(12, row);
    console.WriteText(Repeat(' ', 59));
  }
}

}  // namespace qav
