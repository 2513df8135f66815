#ifndef QAV_BULL_CREATOR_SCREEN_H_
#define QAV_BULL_CREATOR_SCREEN_H_

#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace qav {

/// One progress gauge of the creator screen: 25 cells on row 12 from its first cell column and
/// a percent figure on row 14 whose last digit stays in one column. All it shows follows from the
/// steps made.
struct Gauge {
  int first_cell_column;
  int last_digit_column;
  int steps;

  /// Where the next step draws its cell: one column further each step.
  int NextCellColumn() const { return first_cell_column + steps; }
  /// The figure shown: 4 a step, a 16-bit number.
  std::int16_t Percent() const { return static_cast<std::int16_t>(4 * steps); }
};

/// The gauges at the start of their passes: nothing drawn yet, the screen shows "0%".
inline constexpr Gauge kColorGaugeStart = {11, 27, 0};
inline constexpr Gauge kMonoGaugeStart = {44, 60, 0};

/// The credit under the panel: 30 characters from column 26 of row 17.
inline constexpr std::string_view kCreatorCaption = "QUILLAMBERVISTOR BULLETIN TOOL";
static_assert(kCreatorCaption.size() == 30);

/// Draws the raised panel with its title and the two empty gauges on a just-cleared screen.
/// Leaves the cursor after the caption (column 56, row 17), white on black.
void DrawCreatorScreen(Console& console);

/// One step of `gauge`: a red cell in its next column and the figure 4 higher. Leaves the
/// colours blue on grey.
void AdvanceGauge(Console& console, Gauge& gauge);

}  // namespace qav

#endif  // QAV_BULL_CREATOR_SCREEN_H_
