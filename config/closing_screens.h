#ifndef QAV_CONFIG_CLOSING_SCREENS_H_
#define QAV_CONFIG_CLOSING_SCREENS_H_

#include <string_view>

#include "console/console.h"

namespace qav {

/// The closing words: the done text shown after QAV.CFG is written, and the farewell after it
/// and after a QAV.CFG kept (with a blank for the exclamation mark).
inline constexpr std::string_view kAllDone = "You're All Done!";
inline constexpr std::string_view kConfiguredFarewell = "I Hope You Enjoy The Program!";
inline constexpr std::string_view kUnchangedFarewell = "I Hope You Enjoy The Program ";

/// The red box with its grey plinth on rows 10 to 16, written from column 1 of row 10; the rest
/// of the screen is kept. Leaves the cursor at column 57 of row 16 in red on black.
void DrawClosingFrame(Console& console);

/// After QAV.CFG is written: "You're All Done!" blinking on the prompt row for 3.5 s, then the
/// closing frame with its farewell cycling through all sixteen colours, 250 ms each.
void FinishConfigured(Console& console);

/// After the sysop keeps the QAV.CFG found: the closing frame with its farewell cycling through
/// colours 1 to 15, 200 ms each.
void FinishUnchanged(Console& console);

}  // namespace qav

#endif  // QAV_CONFIG_CLOSING_SCREENS_H_
