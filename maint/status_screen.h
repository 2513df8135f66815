#ifndef QAV_MAINT_STATUS_SCREEN_H_
#define QAV_MAINT_STATUS_SCREEN_H_

#include <string_view>

#include "console/console.h"
#include "console/palette.h"

namespace qav {

/// Where the pass writes on the status screen: the inner lines of the two boxes.
inline constexpr int kStatusRow = 10;
inline constexpr int kFileRow = 15;
inline constexpr int kLineColumn = 25;
inline constexpr int kStatusColour = kLightGreen;
inline constexpr int kFileNameColour = kGreen;

/// Draws the status screen on the background in force, with no line end and nothing in column
/// 80. Leaves light cyan in force and the cursor right after the title.
void DrawStatusScreen(Console& console);

/// Puts `text` on the status line in the colour in force, replacing the text before it whole.
void ShowStatus(Console& console, std::string_view text);
/// The same for a text shown again and again, looked at once.
void ShowStatus(Console& console, const StatusText& text);

/// Puts `name` on the file line in green, then sets light green again for the status texts.
void ShowFileName(Console& console, std::string_view name);

/// Puts `text` on the file line in the colour in force, replacing the text before it whole.
void ShowFileLine(Console& console, std::string_view text);

}  // namespace qav

#endif  // QAV_MAINT_STATUS_SCREEN_H_
