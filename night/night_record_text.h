#ifndef QAV_MAINT_NIGHT_RECORD_TEXT_H_
#define QAV_MAINT_NIGHT_RECORD_TEXT_H_

// The night record as the suite's version 1.0 wrote it: a text file of a heading and a line per
// ad file ("FREE.DAT aged=2026-12-23T04:15:01 replacing=... owes=46 new=2049:131090 stats=...
// held=..."), local dates and times without their zone. It is read once, when the first night
// of this version finds it, and replaced by the record's own form.

#include <optional>
#include <string_view>

#include "files/file_system.h"
#include "night/night_record.h"

namespace qav {

/// The record that the older text `bytes` hold, in this version's form: each date and time
/// taken in the zone now in force; a replacement that was under way settled as that version
/// settled it, from the files as they stand (the ad file's identity, STATS.DAT's mark and six
/// bytes), its drops owed when they had not come off yet. Nullopt when `bytes` are no such
/// record. A failing look at a file ends the run with its code.
std::optional<NightRecord> RecordFromText(std::string_view bytes, FileSystem& files);

}  // namespace qav

#endif  // QAV_MAINT_NIGHT_RECORD_TEXT_H_
