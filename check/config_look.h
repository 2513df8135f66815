#ifndef QAV_CHECK_CONFIG_LOOK_H_
#define QAV_CHECK_CONFIG_LOOK_H_

// QAV.CFG as the door and qavbull read it: its seven lines, the door's settings within their
// fields, and the two bulletin paths down to the directories the bulletins are written in.

#include <string>
#include <utility>
#include <vector>

#include "check/directory_facts.h"
#include "check/finding.h"
#include "files/file_system.h"

namespace qav {

/// Where the bulletins go, for the looks that follow.
struct BulletinPlaces {
  struct Bulletin {
    int line = 0;
    /// The host directory it is written in, and its name there.
    std::string directory;
    std::string name;
  };
  std::vector<Bulletin> bulletins;
  /// The DOS drives the paths name, with the line that names each.
  std::vector<std::pair<int, char>> drives;
};

/// Judges QAV.CFG in the current directory through `files`, the night's user looking.
BulletinPlaces JudgeConfig(FileSystem& files, const DirectoryFacts& facts, Report& report);

}  // namespace qav

#endif  // QAV_CHECK_CONFIG_LOOK_H_
