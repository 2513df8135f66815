#include "night/night_record_text.h"

#include <charconv>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "data/qav_directory.h"
#include "files/file.h"
#include "files/small_text.h"

namespace qav {

namespace {

constexpr std::string_view kHeading =
    "# qavmaint's night record: the local date each ad file was last aged\n";

// A local date and time as the text kept them: "2026-12-24", "04:15:02".
struct LocalMoment {
  std::string date;
  std::string time;
};

// STATS.DAT as the older night marked it before its drops came off: which file, when it last
// changed, and its six bytes as one number, the first byte the lowest.
struct StatsMark {
  FileFacts facts;
  std::optional<std::uint64_t> bytes;
};

struct TextEntry {
  std::optional<LocalMoment> aged;
  std::optional<LocalMoment> replacing;
  std::uint64_t owes = 0;
  FileIdentity new_file;
  std::optional<StatsMark> stats;
  std::optional<std::uint64_t> held;
};

// "2026-12-24T04:15:02", each digit where it belongs.
std::optional<LocalMoment> MomentFrom(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  return LocalMoment{std::string(text.substr(0, 10)), std::string(text.substr(11))};
}

// Whole numbers, each of digits only, separated by `separators` in turn: "2049:131090".
std::optional<std::vector<std::uint64_t>> Numbers(std::string_view text,
                                                  std::string_view separators) {
  std::vector<std::uint64_t> numbers;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (std::size_t field = 0; field <= separators.size(); ++field) {
    if (at == end || *at < '0' || *at > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc()) return std::nullopt;
    numbers.push_back(value);
    at = next;
    if (field < separators.size()) {
      if (at == end || *at != separators[field]) return std::nullopt;
      ++at;
    }
  }
  if (at != end) return std::nullopt;
  return numbers;
}

bool TakeStats(std::string_view value, TextEntry& entry) {
  auto numbers = Numbers(value, "::.");
  if (!numbers || (*numbers)[3] >= 1000000000) return false;
  StatsMark mark;
  mark.facts.device = (*numbers)[0];
  mark.facts.inode = (*numbers)[1];
  mark.facts.changed_seconds = static_cast<std::int64_t>((*numbers)[2]);
  mark.facts.changed_nanoseconds = static_cast<std::int64_t>((*numbers)[3]);
  entry.stats = mark;
  return true;
}

// One field "key=value" of an ad file's line; false when it does not read.
bool TakeField(std::string_view key, std::string_view value, TextEntry& entry) {
  if (key == "aged" || key == "replacing") {
    std::optional<LocalMoment> moment = MomentFrom(value);
    (key == "aged" ? entry.aged : entry.replacing) = moment;
    return moment.has_value();
  }
  if (key == "owes" || key == "held") {
    auto number = Numbers(value, "");
    if (!number) return false;
    if (key == "owes") entry.owes = (*number)[0];
    if (key == "held") entry.held = (*number)[0];
    return key == "owes" || (*number)[0] < (std::uint64_t{1} << 48);
  }
  if (key == "new") {
    auto numbers = Numbers(value, ":");
    if (numbers) entry.new_file = {(*numbers)[0], (*numbers)[1]};
    return numbers.has_value();
  }
  return key == "stats" && TakeStats(value, entry);
}

// "FREE.DAT aged=... replacing=... owes=46 new=2049:131090 stats=2049:131077:1766549702.5"
bool TakeLine(std::string_view line, std::map<std::string, TextEntry>& entries) {
  const std::vector<std::string_view> fields = SplitWords(line);
  const std::string name(fields.empty() ? std::string_view() : fields.front());
  const QavFile* known = FindQavFile(name);
  if (known == nullptr || !known->night_writes || name == kStatsFileName || entries.contains(name))
    return false;
  TextEntry entry;
  bool replacement_fields = false;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const std::string_view field = fields[i];
    std::size_t equals = field.find('=');
    if (equals == std::string::npos) return false;
    std::string_view key = field.substr(0, equals);
    if (!TakeField(key, field.substr(equals + 1), entry)) return false;
    if (key != "aged") replacement_fields = true;
  }
  // A replacement is whole or not there at all: its night and its new file at least.
  if (replacement_fields && (!entry.replacing || entry.new_file.inode == 0)) return false;
  if (entry.stats && entry.held) entry.stats->bytes = entry.held;
  entries[name] = entry;
  return true;
}

Instant InstantOf(const LocalMoment& moment) {
  std::tm local{};
  local.tm_isdst = -1;
  std::sscanf(moment.date.c_str(), "%4d-%2d-%2d", &local.tm_year, &local.tm_mon, &local.tm_mday);
  std::sscanf(moment.time.c_str(), "%2d:%2d:%2d", &local.tm_hour, &local.tm_min, &local.tm_sec);
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  const std::time_t utc = std::mktime(&local);
  return {static_cast<std::int64_t>(utc), static_cast<std::int32_t>(local.tm_gmtoff)};
}

// STATS.DAT's six bytes now as one number, or nullopt when it cannot be read whole.
std::optional<std::uint64_t> StatsBytesNow(FileSystem& files) {
  File stats(files);
  if (!stats.TryOpen(kStatsFileName, Access::kReadOnly).ok()) return std::nullopt;
  StatsRecord record;
  const bool whole = stats.ReadAt(0, record.bytes.data(), record.kSize) == record.kSize;
  stats.Close();
  if (!whole) return std::nullopt;
  std::uint64_t number = 0;
  for (std::size_t i = StatsRecord::kSize; i > 0; --i) number = number << 8 | record.bytes[i - 1];
  return number;
}

// Whether the drops of a replacement that took its name had not come off LiveAdCount: the
// older night's rule, from STATS.DAT's mark.
bool DropsStillOwed(FileSystem& files, const StatsMark& mark) {
  FileFacts now;
  if (!files.Examine(kStatsFileName, &now).ok()) return false;
  if (now.Unchanged(mark.facts)) return true;
  return mark.bytes && StatsBytesNow(files) == mark.bytes;
}

void Settle(FileSystem& files, const std::string& name, const TextEntry& text, AdFileEntry& entry,
            std::uint64_t& owed) {
  if (text.aged) entry.aged = InstantOf(*text.aged);
  if (!text.replacing) return;
  FileFacts now;
  if (FileStatus status = files.Examine(name, &now); !status.ok()) Fail(status);
  if (FileIdentity::Of(now) != text.new_file) return;
  entry.aged = InstantOf(*text.replacing);
  if (text.owes > 0 && text.stats && DropsStillOwed(files, *text.stats)) owed += text.owes;
}

}  // namespace

std::optional<NightRecord> RecordFromText(std::string_view bytes, FileSystem& files) {
  if (!bytes.starts_with(kHeading)) return std::nullopt;
  std::map<std::string, TextEntry> entries;
  for (std::string_view line : SplitLines(bytes.substr(kHeading.size()))) {
    if (line.empty() || line[0] == '#') continue;
    if (!TakeLine(line, entries)) return std::nullopt;
  }
  NightRecord record;
  for (const auto& [name, text] : entries) {
    Settle(files, name, text, record.File(name), record.stats.owed);
    if (record.File(name).aged.utc > record.night.utc) record.night = record.File(name).aged;
  }
  return record;
}

}  // namespace qav
