#ifndef QAV_CONFIG_BANNER_H_
#define QAV_CONFIG_BANNER_H_

#include <string_view>

#include "console/console.h"

namespace qav {

/// The two credit captions under the set-up screen's frame: 67 characters on row 21, and 34
/// from column 25 of row 23.
inline constexpr std::string_view kFirstCreditCaption =
    "   Sets up the classified-ads door: data files, BBS and bulletins  ";
inline constexpr std::string_view kSecondCreditCaption = "Run again whenever your BBS moves!";
static_assert(kFirstCreditCaption.size() == 67);
static_assert(kSecondCreditCaption.size() == 34);

/// Clears the screen and draws the set-up screen: the framed title, the empty help box (rows 9
/// to 17), the empty prompt row 19 and the credit captions. Leaves the cursor at column 59 of
/// row 23 in yellow on black.
void DrawBanner(Console& console);

/// Blanks the inside of the help box (rows 10 to 16, columns 12 to 70) in the current attribute,
/// leaving its frame; the cursor ends at column 71 of row 16.
void ClearHelpBox(Console& console);

}  // namespace qav

#endif  // QAV_CONFIG_BANNER_H_
