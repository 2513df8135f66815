#ifndef QAV_BULL_BULLETIN_RUN_H_
#define QAV_BULL_BULLETIN_RUN_H_

#include <string>

#include "bull/bulletin_document.h"
#include "bull/creator_screen.h"
#include "console/console.h"
#include "data/config_file.h"
#include "files/file_system.h"

namespace qav {

/// The whole qavbull run: the creator screen, the colour pass, the black-and-white pass, a
/// second to read the full gauges, and a clear screen. A bulletin path ending in blanks is used
/// without them, as DOS did, and said on standard error at the end (RunRefused, 0). Any failing
/// file operation ends the run with its run-time error, the screen left showing the gauges
/// where they stopped.
void RunBulletinCreator(Console& console, FileSystem& files);

/// What sets one bulletin's pass apart: its look, and the gauge steps only it takes.
struct BulletinPass {
  BulletinStyle style;
  /// A step between the last ad file's open and the look at its size.
  bool steps_while_last_counted;
  /// A step after the first and the last row's ad file is counted.
  bool steps_after_end_rows_counted;
  /// A step between the footer and the close.
  bool steps_after_footer;
};
inline constexpr BulletinPass kColorPass = {BulletinStyle::kColor, true, false, false};
inline constexpr BulletinPass kMonoPass = {BulletinStyle::kMono, false, true, true};

/// Reads the two bulletin paths from QAV.CFG, on the colour pass's `gauge`. A QAV.CFG with
/// lines ended by LF alone or fewer than seven lines ends the run with RunRefused (65) right
/// after it is read, before anything is counted or written.
BulletinPaths ReadBulletinPaths(Console& console, FileSystem& files, Gauge& gauge);

/// Counts the messages and ads and writes `pass`'s bulletin to `path`, unless it is "0",
/// advancing `gauge` at each step.
void RunBulletinPass(Console& console, FileSystem& files, const BulletinPass& pass,
                     const std::string& path, Gauge& gauge);

}  // namespace qav

#endif  // QAV_BULL_BULLETIN_RUN_H_
