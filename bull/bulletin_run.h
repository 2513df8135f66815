#ifndef QAV_BULL_BULLETIN_RUN_H_
#define QAV_BULL_BULLETIN_RUN_H_

#include "bull/creator_screen.h"
#include "console/console.h"
#include "data/config_file.h"
#include "files/file_system.h"

namespace qav {

/// The whole qavbull run: the creator screen, the colour pass, the black-and-white pass, a
/// second to read the full gauges, and a clear screen. Any failing file operation ends the run
/// with its run-time error, the screen left showing the gauges where they stopped.
void RunBulletinCreator(Console& console, FileSystem& files);

/// Reads the two bulletin paths from QAV.CFG and, unless its path is "0", counts and writes the
/// colour bulletin, advancing `gauge` at each step. Returns the paths for the second pass. A
/// QAV.CFG with lines ended by LF alone or fewer than seven lines ends the run with RunRefused
/// (65) right after it is read, before anything is counted or written.
BulletinPaths RunColorPass(Console& console, FileSystem& files, Gauge& gauge);

/// Counts everything again and writes the black-and-white bulletin, unless its path is "0".
void RunMonoPass(Console& console, FileSystem& files, const BulletinPaths& paths, Gauge& gauge);

}  // namespace qav

#endif  // QAV_BULL_BULLETIN_RUN_H_
