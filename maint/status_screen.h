#ifndef QAV_MAINT_STATUS_SCREEN_H_
#define QAV_MAINT_STATUS_SCREEN_H_

#include <array>
#include <string_view>

#include "console/console.h"

namespace qav {

/// One element of the status screen: written at its place in its colour, in drawing order.
struct ScreenStep {
  int row;
  int column;
  int colour;
  std::string_view text;  // UTF-8 look-alikes of the code page 437 glyphs
};

/// The sixteen steps of the status screen: the upper logo, the status box, the file box, the
/// lower logo, the version and the title.
extern const std::array<ScreenStep, 16> StatusScreenSteps;

/// Draws the status screen on the background in force, with no line end and nothing in column
/// 80. Leaves light cyan in force and the cursor right after the title.
void DrawStatusScreen(Console& console);

}  // namespace qav

#endif  // QAV_MAINT_STATUS_SCREEN_H_
