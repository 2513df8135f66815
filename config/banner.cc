/*
 * Builds the set-up screen as a list of coloured pieces and hands it to the console in one go.
 * Small helpers nest the frames: AddInnerRow and AddInnerEdgeRow fill the inside of AddFramedRow,
 * and BoxRow supplies the text of the help box. In each row only the first piece names a position
 * and the others follow on from it, so a piece of the wrong width shifts everything to its right.
 */
#include "config/banner.h"

#include <string>
#include <vector>

#include "console/palette.h"
#include "console/screen_piece.h"

namespace qav {

namespace {

constexpr std::string_view kTitleField =
    "              Q U I L L A M B E R V I S T O R   V1.0!              ";
constexpr std::string_view kProgramField =
    "             QAVCFG.EXE - CONFIGURATION PROGRAM              ";
constexpr std::string_view kHeadingField =
    "                          EXAMPLES                           ";
// These texts are plain ASCII, so their size in bytes is also their width in columns. That would
// not hold for the block and line characters, which take several bytes each.
static_assert(kTitleField.size() == 67);
static_assert(kProgramField.size() == 61);
static_assert(kHeadingField.size() == 61);

// Row `row` from column 1: six blanks, then columns 7 to 75 inside the outer frame, `inner`
// between the two edge blocks.
void AddFramedRow(std::vector<ScreenPiece>& pieces, int row, std::vector<ScreenPiece> inner) {
  pieces.push_back({row, 1, kWhite, kBlack, "      "});
  pieces.push_back(Beside(kWhite, kBlack, "█"));
  pieces.insert(pieces.end(), inner.begin(), inner.end());
  pieces.push_back(Beside(kDarkGrey, kBlack, "█"));
}

// A row of the inner frame: `text` in the 61 columns 11 to 71 between its raised edges.
void AddInnerRow(std::vector<ScreenPiece>& pieces, int row, std::string text, int foreground) {
  // The pieces must add up to the 67 columns inside the outer frame: 2 + 1 + 61 + 1 + 2.
  AddFramedRow(pieces, row,
               {Beside(kLightGrey, kBlack, "██"), Beside(kDarkGrey, kBlack, "█"),
                Beside(foreground, kBlack, std::move(text)), Beside(kWhite, kBlack, "█"),
                Beside(kLightGrey, kBlack, "██")});
}

void AddInnerEdgeRow(std::vector<ScreenPiece>& pieces, int row) {
  AddFramedRow(pieces, row,
               {Beside(kLightGrey, kBlack, "██"), Beside(kDarkGrey, kLightGrey, Repeat("▄", 63)),
                Beside(kLightGrey, kBlack, "██")});
}

std::string BoxRow(std::string_view left, std::string_view fill, std::string_view right) {
  // One corner or side, 59 fills and another side make the 61 columns AddInnerRow expects.
  return std::string(left) + Repeat(fill, 59) + std::string(right);
}

// The set-up screen: rows 3 to 22 in the frames, then the second credit caption on row 23.
std::vector<ScreenPiece> BannerScreen() {
  std::vector<ScreenPiece> pieces;
  AddFramedRow(pieces, 3, {Beside(kWhite, kLightGrey, Repeat("▀", 67))});
  AddFramedRow(pieces, 4, {Beside(kBlack, kLightGrey, std::string(kTitleField))});
  AddInnerEdgeRow(pieces, 5);
  AddInnerRow(pieces, 6, std::string(kProgramField), kRed);
  AddInnerEdgeRow(pieces, 7);
  AddInnerRow(pieces, 8, std::string(kHeadingField), kLightMagenta);
  AddInnerRow(pieces, 9, BoxRow("╔", "═", "╗"), kMagenta);
  for (int row = 10; row <= 16; ++row) AddInnerRow(pieces, row, BoxRow("║", " ", "║"), kMagenta);
  AddInnerRow(pieces, 17, BoxRow("╚", "═", "╝"), kMagenta);
  AddInnerEdgeRow(pieces, 18);
  AddInnerRow(pieces, 19, std::string(61, ' '), kWhite);
  AddFramedRow(pieces, 20,
               {Beside(kLightGrey, kBlack, "██"), Beside(kDarkGrey, kLightGrey, "▀"),
                Beside(kWhite, kLightGrey, Repeat("▀", 62)), Beside(kLightGrey, kBlack, "██")});
  AddFramedRow(pieces, 21, {Beside(kBlack, kLightGrey, std::string(kFirstCreditCaption))});
  AddFramedRow(pieces, 22, {Beside(kDarkGrey, kLightGrey, Repeat("▄", 67))});
  // The 24 blanks put the caption at column 25.
  pieces.push_back({23, 1, kYellow, kBlack, std::string(24, ' ')});
  pieces.push_back(Beside(kYellow, kBlack, std::string(kSecondCreditCaption)));
  return pieces;
}

}  // namespace

void DrawBanner(Console& console) {
  console.SetAttribute(AttributeOf(kBlack, kBlack));
  console.ClearScreen();
  DrawPieces(console, BannerScreen());
}

void ClearHelpBox(Console& console) {
  // These bounds repeat those of the box in BannerScreen, whose sides stand in columns 11 and 71.
  // If the box moves or changes size, they must change with it, or the blanks would wipe out part
  // of the frame.
  for (int row = 10; row <= 16; ++row) {
    console.MoveCursor(12, row);
    console.WriteText(std::string(59, ' '));
  }
}

}  // namespace qav
