#ifndef QAV_CONFIG_CLOSING_SCREENS_H_
#define QAV_CONFIG_CLOSING_SCREENS_H_

#include "console/console.h"

namespace qav {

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
