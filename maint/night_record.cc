/*
 * Keeps the night's record as text: a heading, then a line of key=value fields for each ad file it
 * knows of. Reading goes from ReadNightRecord through FromText, TakeLine and TakeField, and one
 * field that does not read rejects the whole text and ends the run. Writing goes from Text into a
 * new file that takes the record's name after it is synced. The keys in Text and in TakeField must
 * change together, or the next night refuses the record.
 */
#include "maint/night_record.h"

#include <ctime>
#include <filesystem>
#include <sstream>
#include <vector>

#include "data/category.h"
#include "files/file.h"
#include "files/run_time_error.h"

namespace qav {

namespace {

constexpr std::string_view kHeading =
    "# qavmaint's night record: the local date each ad file was last aged\n";
// More than sixteen lines of a few fields: a file this long is no record of ours.
constexpr std::uint64_t kLongestRecord = 64 * 1024;

bool IsAdFileName(std::string_view name) {
  for (const Category& category : kCategoryTable) {
    if (category.AdFileName == name) return true;
  }
  return false;
}

std::string MomentText(const LocalMoment& moment) { return moment.date + "T" + moment.time; }

// "2026-12-24T04:15:02", each digit where it belongs.
std::optional<LocalMoment> MomentFrom(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' in the shape stands for a digit, and every other character must match itself.
    // "2026-13-4T04:15:02" has already failed on its length, 18 against 19.
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  // The date is the first ten characters; the T at index 10 is skipped.
  return LocalMoment{std::string(text.substr(0, 10)), std::string(text.substr(11))};
}

std::string FileText(const FileFacts& file) {
  return std::to_string(file.device) + ":" + std::to_string(file.inode);
}

std::string StatsText(const FileFacts& stats) {
  char nanoseconds[16];
  // Padded to nine digits so the text reads as a fraction of a second: 5 becomes "000000005",
  // which StatsFrom reads back as 5.
  std::snprintf(nanoseconds, sizeof nanoseconds, "%09lld",
                static_cast<long long>(stats.changed_nanoseconds));
  return FileText(stats) + ":" + std::to_string(stats.changed_seconds) + "." + nanoseconds;
}

// Whole numbers separated by `separators` in turn, all of them there: "2049:131090".
std::optional<std::vector<std::uint64_t>> Numbers(std::string_view text,
                                                  std::string_view separators) {
  std::vector<std::uint64_t> numbers;
  std::size_t at = 0;
  // There is one field more than there are separators, and the last runs to the end of the text.
  // For "2049:131090" the first ends at index 4 and the second starts at 5. A surplus separator
  // lands in the last field and fails there as a non-digit.
  for (std::size_t field = 0; field <= separators.size(); ++field) {
    std::size_t end = field < separators.size() ? text.find(separators[field], at) : text.size();
    // Refuses a missing separator, an empty field and more than 19 digits. Nineteen nines still
    // fit in 64 bits, so the sum below cannot overflow.
    if (end == std::string_view::npos || end == at || end - at > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text.substr(at, end - at)) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    numbers.push_back(value);
    at = end + 1;
  }
  return numbers;
}

std::optional<FileFacts> FileFrom(std::string_view text) {
  auto numbers = Numbers(text, ":");
  if (!numbers) return std::nullopt;
  FileFacts file;
  file.device = (*numbers)[0];
  file.inode = (*numbers)[1];
  return file;
}

std::optional<FileFacts> StatsFrom(std::string_view text) {
  auto numbers = Numbers(text, "::.");
  // Three separators give four numbers, so index 3 exists whenever Numbers succeeds. A full second
  // or more of nanoseconds is refused.
  if (!numbers || (*numbers)[3] >= 1000000000) return std::nullopt;
  FileFacts stats;
  stats.device = (*numbers)[0];
  stats.inode = (*numbers)[1];
  stats.changed_seconds = static_cast<std::int64_t>((*numbers)[2]);
  stats.changed_nanoseconds = static_cast<std::int64_t>((*numbers)[3]);
  return stats;
}

// One field "key=value" of an ad file's line into `file`; false when it does not read.
bool TakeField(std::string_view key, std::string_view value, AgedFile& file,
               AgedFile::Replacing& replacing, bool& has_replacing) {
  if (key == "aged") {
    std::optional<LocalMoment> moment = MomentFrom(value);
    if (moment) file.aged = *moment;
    return moment.has_value();
  }
  // Any key other than "aged" belongs to a replacement, so TakeLine will then ask for its night
  // and its new file.
  has_replacing = true;
  if (key == "replacing") {
    std::optional<LocalMoment> moment = MomentFrom(value);
    if (moment) replacing.night = *moment;
    return moment.has_value();
  }
  if (key == "owes") {
    auto owes = Numbers(value, "");
    if (owes) replacing.owes = (*owes)[0];
    return owes.has_value();
  }
  if (key == "held") {
    auto bytes = Numbers(value, "");
    // Six bytes make 48 bits, so 281474976710655 is the highest value taken. A larger one leaves
    // stats_bytes empty, which makes the return below false.
    if (bytes && (*bytes)[0] < (std::uint64_t{1} << 48)) replacing.stats_bytes = (*bytes)[0];
    return bytes.has_value() && replacing.stats_bytes.has_value();
  }
  std::optional<FileFacts> facts = key == "new" ? FileFrom(value) : StatsFrom(value);
  if (key == "new" && facts) replacing.file = *facts;
  if (key == "stats" && facts) replacing.stats = *facts;
  // An unknown key was read as if it were "stats", so the key is checked here too: a value that
  // happens to fit does not let it through.
  return facts.has_value() && (key == "new" || key == "stats");
}

// "FREE.DAT aged=... replacing=... owes=46 new=2049:131090 stats=2049:131077:1766549702.5"
bool TakeLine(const std::string& line, NightRecord& record) {
  std::istringstream fields(line);
  std::string name, field;
  fields >> name;
  // A second line for the same ad file is refused, so neither has to win over the other.
  if (!IsAdFileName(name) || record.files.contains(name)) return false;
  AgedFile file;
  AgedFile::Replacing replacing;
  bool has_replacing = false;
  while (fields >> field) {
    std::size_t equals = field.find('=');
    if (equals == std::string::npos) return false;
    if (!TakeField(std::string_view(field).substr(0, equals),
                   std::string_view(field).substr(equals + 1), file, replacing, has_replacing))
      return false;
  }
  // A replacement is whole or not there at all: its night and its new file at least.
  if (has_replacing && (replacing.night.date.empty() || replacing.file.inode == 0)) return false;
  // Fields left out keep their defaults here: owes is 0, and stats and stats_bytes are empty.
  if (has_replacing) file.replacing = replacing;
  record.files[name] = file;
  return true;
}

}  // namespace

LocalMoment LocalNow() {
  // The clock is read once for both texts, so date and time cannot come from different sides of
  // midnight.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16], time[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  return {date, time};
}

std::uint64_t StatsNumber(const StatsRecord& record) {
  std::uint64_t number = 0;
  // Runs from the last byte down, so the first ends up lowest: bytes 1, 2, 0, 0, 0, 0 give 2 * 256
  // + 1 = 513.
  for (std::size_t i = StatsRecord::kSize; i > 0; --i) number = number << 8 | record.bytes[i - 1];
  return number;
}

bool NightRecord::AgedOn(std::string_view name, const std::string& date) const {
  auto found = files.find(name);
  // A file not yet aged has an empty date, which an empty `date` would otherwise match.
  return !date.empty() && found != files.end() && found->second.aged.date == date;
}

std::string NightRecord::Text() const {
  std::string text(kHeading);
  // Lines come in table order, not in the map's, and a name outside the table is not written;
  // TakeLine would refuse it.
  for (const Category& category : kCategoryTable) {
    auto found = files.find(category.AdFileName);
    if (found == files.end()) continue;
    const AgedFile& file = found->second;
    text += category.AdFileName;
    if (!file.aged.date.empty()) text += " aged=" + MomentText(file.aged);
    if (const auto& replacing = file.replacing) {
      text += " replacing=" + MomentText(replacing->night);
      text += " owes=" + std::to_string(replacing->owes);
      text += " new=" + FileText(replacing->file);
      if (replacing->stats) text += " stats=" + StatsText(*replacing->stats);
      if (replacing->stats_bytes) text += " held=" + std::to_string(*replacing->stats_bytes);
    }
    text += "\n";
  }
  return text;
}

std::optional<NightRecord> NightRecord::FromText(std::string_view text) {
  // The heading must match to the byte, its line end included, so a change to its wording makes
  // existing records unreadable.
  if (!text.starts_with(kHeading)) return std::nullopt;
  NightRecord record;
  std::istringstream lines{std::string(text.substr(kHeading.size()))};
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (!TakeLine(line, record)) return std::nullopt;
  }
  return record;
}

NightRecord ReadNightRecord(FileSystem& files) {
  File file(files);
  if (FileStatus status = file.TryOpen(kNightRecordName, Access::kReadOnly); !status.ok()) {
    // No file means nothing was aged yet. Other failures end the run: taken as an empty record,
    // they would let ad files be aged twice on one day.
    if (status.code == kFileNotFound) return {};
    Fail(status);
  }
  std::uint64_t size = file.Size();
  std::string text(size < kLongestRecord ? size : kLongestRecord, '\0');
  // The text is cut to the count ReadAt returns, so zero bytes it did not fill do not reach the
  // parser.
  text.resize(file.ReadAt(0, text.data(), text.size()));
  const std::filesystem::path path =
      std::filesystem::path(files.Drives().current_directory) / std::string(kNightRecordName);
  file.Close();
  std::optional<NightRecord> record = NightRecord::FromText(text);
  if (!record) {
    Fail(FileStatus{kDiskReadError, "read", path.string(),
                    "it is not a night record qavmaint can read; remove it, and tonight's run "
                    "ages every ad file"});
  }
  return *record;
}

void WriteNightRecord(FileSystem& files, const NightRecord& record) {
  const std::string text = record.Text();
  File old(files);
  FileStatus found = old.TryOpen(kNightRecordName, Access::kReadOnly);
  // Stops before anything is created when the old record is there but cannot be opened.
  if (!found.ok() && found.code != kFileNotFound) Fail(found);
  File file(files);
  if (found.ok()) {
    // Through a work file of a fixed name, the way an ad file goes through TEMP.DAT: whatever a
    // killed run left under it goes, and no directory listing is read.
    file.CreateReplacement(old, kNightRecordWorkName);
  } else {
    // The first record: a new file beside nothing, any hidden file of a killed run swept.
    file.CreateReplacing(kNightRecordName);
  }
  // The order matters: bytes, then sync, then the name. Were the name taken first, a power cut
  // could leave it on a file whose bytes had not reached the disk.
  file.WriteAt(0, text.data(), text.size());
  file.Sync();
  file.PutInPlace();  // the directory on the disk too
  file.Close();
  // The old record is open only when there was one, and it stays open until the new one is in
  // place.
  if (old.is_open()) old.Close();
}

}  // namespace qav
