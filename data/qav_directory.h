#ifndef QAV_DATA_QAV_DIRECTORY_H_
#define QAV_DATA_QAV_DIRECTORY_H_

// Every name the suite reads, writes or leaves in the QAV directory, said once: the programs,
// a root run's look at who controls its inputs, the night's look at its files and the manual
// all go by this table, so a file the suite adds is added here and nowhere else.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qav {

inline constexpr std::string_view kMessagesFileName = "MESSAGES.DAT";
inline constexpr std::string_view kStatsFileName = "STATS.DAT";
inline constexpr std::string_view kConfigFileName = "QAV.CFG";
/// The work file each ad file is rewritten through.
inline constexpr std::string_view kTempFileName = "TEMP.DAT";
/// The night's own record: a name no DOS program can make, so the door never takes it for its
/// data.
inline constexpr std::string_view kNightRecordName = ".qav.night";
/// The new file a night record is first made through, before it takes the record's name.
inline constexpr std::string_view kNightRecordWorkName = ".qav.night.new";
/// The lock file of one run at a time.
inline constexpr std::string_view kLockFileName = ".qav.lock";
/// The new STATS.DAT, made by the night with LiveAdCount lowered, before it takes the name.
inline constexpr std::string_view kStatsWorkName = ".qav.stats.new";
/// The start of the name under which the night keeps an ad file it replaced, while a door
/// still writes to it, the ad file's name after it (.qav.old.GARAGE.DAT).
inline constexpr std::string_view kKeptOldPrefix = ".qav.old.";
/// The start of the name under which the night sets aside the bytes of an ad a door left
/// unfinished at the end of an ad file, the ad file's name after it (.qav.torn.GARAGE.DAT).
inline constexpr std::string_view kTornPrefix = ".qav.torn.";
/// The new file a lock file that others could open is made afresh through.
inline constexpr std::string_view kLockFileWorkName = ".qav.lock.new";

/// What a file in the QAV directory is to the suite.
enum class FileRole {
  kDoorData,       // the door's own records: the suite reads them, the night rewrites some
  kConfiguration,  // QAV.CFG: the door's settings and the bulletins' paths
  kWorkFile,       // a new file on its way to another's name
  kSuiteState,     // what the suite keeps for its next run
};

/// How a name is found: ignoring case where it is absent as written, as the door's files are
/// (DOS emulators keep lower-case names), or only as written (the suite's own files).
enum class NameMatch { kIgnoringCase, kExact };

/// How the entry names its files.
enum class NameForm {
  kWhole,           // one file of that name
  kPerAdFile,       // one file for each ad file: the name, then the ad file's (.qav.old.FREE.DAT)
  kHiddenNewFiles,  // ".QAV.CFG.xxxxxx": a new file on its way, made afresh by the run that
                    // writes it, never read, swept when a killed run left it
};

struct QavFile {
  std::string_view name;
  FileRole role;
  NameMatch match;
  NameForm form = NameForm::kWhole;
  /// The size of its records; 0 for a file that is not one of records.
  std::size_t record_size = 0;
  /// The night changes it: an ad file it ages, STATS.DAT whose LiveAdCount it lowers.
  bool night_writes = false;
  /// What it holds, in a few words for the sysop.
  std::string_view about;
};

/// The whole table: the sixteen ad files in table order, then MESSAGES.DAT, STATS.DAT, QAV.CFG
/// and the suite's own files.
std::span<const QavFile> QavDirectoryFiles();

/// The entry of `name` (as written in the table); nullptr for a name the suite never uses.
const QavFile* FindQavFile(std::string_view name);

/// The names of the table that can stand in the directory, the per-ad-file ones spelled out for
/// every ad file (no family of hidden new files), in table order, with `role` (all roles when
/// none is given).
std::vector<std::string> QavFileNames();
std::vector<std::string> QavFileNames(FileRole role);

/// The door's ad files and STATS.DAT, in table order: the files the night rewrites.
std::vector<std::string> NightDoorFiles();

/// The names under which the night keeps a replaced ad file, and sets aside its torn tail.
std::string KeptOldName(std::string_view ad_file);
std::string TornTailName(std::string_view ad_file);

}  // namespace qav

#endif  // QAV_DATA_QAV_DIRECTORY_H_
