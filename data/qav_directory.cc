/*
 * Keeps one table of the file names used in the QAV directory and answers questions about it by
 * walking it in order. The table is built once, at the first call, with a row for each category's
 * ad file first and the fixed rows after them. Rows that stand for several files are spelled out
 * against kCategoryTable, both when names are listed and when one is looked up. The pointers and
 * spans handed out lead into that one table, so callers do not own them.
 */
#include "data/qav_directory.h"

#include <array>

#include "data/category.h"
#include "data/records.h"

namespace qav {

namespace {

using Table = std::array<QavFile, kCategoryCount + 12>;

// The 12 in the size of Table is the number of rows in rest, and the two must change together: the
// index runs on from the ad files through rest and is not checked against the size.
Table MakeTable() {
  Table table{};
  std::size_t at = 0;
  for (const Category& category : kCategoryTable) {
    table[at++] = {category.AdFileName,
                   FileRole::kDoorData,
                   NameMatch::kIgnoringCase,
                   NameForm::kWhole,
                   AdRecord::kSize,
                   true,
                   "ads of one category, the door's"};
  }
  // QAV.CFG stands here twice, as the door's file and as the family of hidden new files. The form
  // tells the two rows apart, since their names are equal.
  const QavFile rest[] = {
      {kMessagesFileName, FileRole::kDoorData, NameMatch::kIgnoringCase, NameForm::kWhole,
       MessageRecord::kSize, false, "messages filed under the categories, the door's"},
      {kStatsFileName, FileRole::kDoorData, NameMatch::kIgnoringCase, NameForm::kWhole,
       StatsRecord::kSize, true, "the door's counters, LiveAdCount among them"},
      {kConfigFileName, FileRole::kConfiguration, NameMatch::kIgnoringCase, NameForm::kWhole, 0,
       false, "the door's settings and the paths of the two bulletins"},
      {kConfigFileName, FileRole::kWorkFile, NameMatch::kExact, NameForm::kHiddenNewFiles, 0, false,
       "a new QAV.CFG before it takes the name"},
      {kTempFileName, FileRole::kWorkFile, NameMatch::kExact, NameForm::kWhole, AdRecord::kSize,
       false, "a new ad file before it takes the ad file's name"},
      {kNightRecordName, FileRole::kSuiteState, NameMatch::kExact, NameForm::kWhole, 0, false,
       "the night record: when each ad file was last aged"},
      {kNightRecordWorkName, FileRole::kWorkFile, NameMatch::kExact, NameForm::kWhole, 0, false,
       "a new night record before it takes the record's name"},
      {kLockFileName, FileRole::kSuiteState, NameMatch::kExact, NameForm::kWhole, 0, false,
       "the lock of one run at a time"},
      {kStatsWorkName, FileRole::kWorkFile, NameMatch::kExact, NameForm::kWhole,
       StatsRecord::kSize, false, "a new STATS.DAT before it takes the name"},
      {kKeptOldPrefix, FileRole::kSuiteState, NameMatch::kExact, NameForm::kPerAdFile,
       AdRecord::kSize, false, "an ad file the night replaced, kept while a door writes to it"},
      {kTornPrefix, FileRole::kSuiteState, NameMatch::kExact, NameForm::kPerAdFile, 0, false,
       "the bytes of an ad a door left unfinished at the end of an ad file"},
      {kLockFileWorkName, FileRole::kWorkFile, NameMatch::kExact, NameForm::kWhole, 0, false,
       "a new lock file before it takes the lock file's name"},
  };
  for (const QavFile& file : rest) table[at++] = file;
  return table;
}

// A local static is built on first use, so callers need no set-up step, and its rows stay at the
// same address until the program ends.
const Table& TheTable() {
  static const Table table = MakeTable();
  return table;
}

}  // namespace

std::span<const QavFile> QavDirectoryFiles() { return TheTable(); }

// Names are compared exactly, even for rows marked kIgnoringCase: "stats.dat" gives nullptr. Rows
// of hidden new files are passed over, so "QAV.CFG" finds the configuration row.
const QavFile* FindQavFile(std::string_view name) {
  for (const QavFile& file : TheTable()) {
    if (file.form == NameForm::kWhole && file.name == name) return &file;
    if (file.form != NameForm::kPerAdFile || !name.starts_with(file.name)) continue;
    // What follows the prefix must be exactly an ad file's name: .qav.old.GARAGE.DAT leaves
    // GARAGE.DAT, while the bare prefix or another ending matches no category and the walk goes
    // on.
    const std::string_view ad_file = name.substr(file.name.size());
    for (const Category& category : kCategoryTable) {
      if (category.AdFileName == ad_file) return &file;
    }
  }
  return nullptr;
}

std::string KeptOldName(std::string_view ad_file) {
  return std::string(kKeptOldPrefix) + std::string(ad_file);
}

std::string TornTailName(std::string_view ad_file) {
  return std::string(kTornPrefix) + std::string(ad_file);
}

// Rows of hidden new files fit neither test and add nothing. With sixteen ad files the result has
// 25 whole names and 2 times 16 prefixed ones, 57 in all.
std::vector<std::string> QavFileNames() {
  std::vector<std::string> names;
  for (const QavFile& file : TheTable()) {
    if (file.form == NameForm::kWhole) names.emplace_back(file.name);
    if (file.form != NameForm::kPerAdFile) continue;
    for (const Category& category : kCategoryTable)
      names.push_back(std::string(file.name) + std::string(category.AdFileName));
  }
  return names;
}

std::vector<std::string> QavFileNames(FileRole role) {
  std::vector<std::string> names;
  for (const std::string& name : QavFileNames()) {
    // The list holds names alone, so each is looked up again for its role. QAV.CFG comes back as
    // kConfiguration and is therefore not listed among the work files.
    if (const QavFile* file = FindQavFile(name); file != nullptr && file->role == role)
      names.push_back(name);
  }
  return names;
}

std::vector<std::string> NightDoorFiles() {
  std::vector<std::string> names;
  for (const QavFile& file : TheTable()) {
    // The name is taken as it stands, which is right only while night_writes is set on kWhole rows
    // alone. A prefix row would give a name no file has.
    if (file.night_writes) names.emplace_back(file.name);
  }
  return names;
}

}  // namespace qav
