#ifndef QAV_BULL_CREATOR_SCREEN_H_
#define QAV_BULL_CREATOR_SCREEN_H_

#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace qav {

/// One progress gauge of the creator screen: 25 cells on row 12 and a percent figure on row 14
/// whose last digit stays in one column.
struct Gauge {
  int next_cell_column;
  std::int16_t percent;
  int one_digit_column;
  int two_digit_column;
  int three_digit_column;
};

/// The gauges at the start of their passes: nothing drawn yet, the screen shows "0%".
inline constexpr Gauge ColorGaugeStart = {11, 0, 27, 26, 25};
inline constexpr Gauge MonoGaugeStart = {44, 0, 60, 59, 58};

/// The credit under the panel: 30 characters from column 26 of row 17.
inline constexpr std::string_view CreatorCaption = "QUILLAMBERVISTOR BULLETIN TOOL";
static_assert(CreatorCaption.size() == 30);

/// Draws the raised panel with its title and the two empty gauges on a just-cleared screen.
/// Leaves the cursor after the caption (column 56, row 17), white on black.
void DrawCreatorScreen(Console& console);

/// One step of `gauge`: a red cell in the next column and the percent 4 higher. Leaves the
/// colours blue on grey.
void AdvanceGauge(Console& console, Gauge& gauge);

}  // namespace qav

#endif  // QAV_BULL_CREATOR_SCREEN_H_
