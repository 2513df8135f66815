// Arbitrary bytes as the night record (.qav.night), which a careless chmod or another user may
// have put there: it is read as a record, refused with the run's code, never a crash; a slot read
// as good means what it decodes to, and one byte of it changed is no good slot any more; and the
// night's next write over it is the record read back, whatever sequence the slots held.
#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <string>

#include "files/run_time_error.h"
#include "fuzz/fuzz_check.h"
#include "night/night_record.h"

namespace {

std::optional<qav::NightRecord> ReadRecord() {
  try {
    return qav::NightRecordFile::ReadOnly(qav::HostFiles());
  } catch (const qav::RunEnd&) {
    return std::nullopt;  // refused with the run's code: no record to go on
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EnterScratchDirectory();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(".qav.night", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::uint64_t sequence = 0;
  std::size_t newest = 0;
  const std::optional<qav::NightRecord> slotted = qav::RecordFromBytes(bytes, &sequence, &newest);
  if (slotted) {
    FUZZ_CHECK(newest < qav::kSlotCount);
    const auto slot = std::span(data + newest * qav::kSlotSize, qav::kSlotSize);
    const auto decoded = qav::DecodeSlot(slot);
    FUZZ_CHECK(decoded && decoded->first == *slotted && decoded->second == sequence);
    const auto again = qav::EncodeSlot(*slotted, sequence);
    const auto round = qav::DecodeSlot(again);
    FUZZ_CHECK(round && round->first == *slotted && round->second == sequence);
    // One byte changed anywhere in the slot, its check included, spoils it.
    std::string changed(reinterpret_cast<const char*>(slot.data()), slot.size());
    const std::size_t at = (size * 7919 + sequence) % changed.size();
    changed[at] = static_cast<char>(changed[at] ^ (1 + size % 255));
    FUZZ_CHECK(!qav::DecodeSlot(
        std::span(reinterpret_cast<const std::uint8_t*>(changed.data()), changed.size())));
  }

  const std::optional<qav::NightRecord> read = ReadRecord();
  if (slotted) FUZZ_CHECK(read && *read == *slotted);
  if (!read) return 0;

  // The night goes on from what it read: what it writes is what the next run reads.
  qav::NightRecord next = *read;
  next.night.utc += 86400;
  next.stats.owed += 1;
  try {
    qav::NightRecordFile file(qav::HostFiles());
    FUZZ_CHECK(file.Read() == *read);
    file.Write(next);
    const std::optional<qav::NightRecord> written = ReadRecord();
    FUZZ_CHECK(written && *written == next);
    file.Write(*read);
    FUZZ_CHECK(ReadRecord() == read);
  } catch (const qav::RunEnd&) {
    FUZZ_CHECK(false);  // a record read is a record the night can write over
  }
  return 0;
}
