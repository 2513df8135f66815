#ifndef QAV_DATA_CONFIG_FILE_H_
#define QAV_DATA_CONFIG_FILE_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "data/qav_directory.h"
#include "files/file_system.h"
#include "files/text_file.h"

namespace qav {

/// The most characters a setting of QAV.CFG holds, as any text the suite keeps in memory.
inline constexpr std::size_t kSettingCapacity = kTextCapacity;
/// The value of a bulletin-path line that means "make no such bulletin".
inline constexpr std::string_view kNoBulletin = "0";
/// How many characters the door takes of each of its settings, lines 1 to 5 of QAV.CFG (the
/// BBS type, the door-file directory, the BBS name, the sysop and the locked baud rate), as the
/// set-up's fields hold them.
inline constexpr std::array<std::size_t, 5> kDoorSettingLengths = {16, 31, 36, 40, 28};

/// The seven settings of QAV.CFG in line order; lines 1 to 5 are the door's.
struct ConfigFile {
  std::string BbsType;
  std::string DoorFilePath;
  std::string BbsName;
  std::string SysopName;
  std::string LockedBaud;
  std::string ColorBulletinPath;
  std::string MonoBulletinPath;
};

/// Writes QAV.CFG at `qav_directory` + "QAV.CFG" (no separator added, the joined path used
/// whole), replacing any file there: seven lines ended by CR LF. Fails with 3 or 5 at the
/// create (5 also for a FIFO or a device there), 101 at a write. Returns the whole host path
/// written.
std::string WriteConfigFile(FileSystem& files, std::string_view qav_directory,
                            const ConfigFile& config);

/// How the first seven lines of a QAV.CFG stand: as qavcfg writes them, or in a way that
/// would make the bulletin paths read as what nobody wrote.
enum class ConfigShape {
  /// Seven lines, each ended by CR (LF) but perhaps the last; lines 6 and 7 may be empty.
  kSevenLines,
  /// An LF without its CR (a Linux editor's line end): the DOS way reads all as one line.
  kLoneLineFeeds,
  /// The data ends (or a byte 26 ends it) before line 7.
  kTooFewLines,
};

/// The two bulletin paths, lines 6 and 7 of QAV.CFG, with how the file stood.
struct BulletinPaths {
  std::string ColorBulletinPath;
  std::string MonoBulletinPath;
  ConfigShape shape = ConfigShape::kSevenLines;
  /// How many lines there were, up to 7.
  int lines = 7;
  /// Lines 1 to 5 as read, the door's settings.
  std::array<std::string, 5> door_settings;
  /// The whole path of the QAV.CFG read.
  std::string path;
};

/// Reads the bulletin paths of QAV.CFG in the current directory in two halves, so the caller
/// can work in between: Begin opens the file and skips lines 1 to 5 (2 when it is missing),
/// Finish reads lines 6 and 7, closes it and tells how its lines stood.
class BulletinPathReader {
 public:
  explicit BulletinPathReader(FileSystem& files) : reader_(files) {}
  void Begin(std::source_location where = std::source_location::current());
  BulletinPaths Finish(std::source_location where = std::source_location::current());

 private:
  std::string ReadCountedLine(std::source_location where);

  TextReader reader_;
  int lines_ = 0;
  std::array<std::string, 5> door_settings_;
};

/// Both halves at once.
BulletinPaths ReadBulletinPaths(FileSystem& files);

/// True only for the value "0" itself: " 0", "00" and "" are paths.
inline bool IsNoBulletin(std::string_view path) { return path == kNoBulletin; }

}  // namespace qav

#endif  // QAV_DATA_CONFIG_FILE_H_
