// Arbitrary bytes as MESSAGES.DAT: the block-wise count agrees with a record-by-record sort of
// the whole records, whatever the key length bytes hold.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bull/counting.h"
#include "data/category.h"
#include "data/records.h"
#include "files/run_time_error.h"
#include "fuzz/fuzz_check.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EnterScratchDirectory();
  // Short inputs are stretched over many records so that block edges are crossed.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size > 0 && size < qav::MessageRecord::kSize) {
    while (bytes.size() < 300 * qav::MessageRecord::kSize) bytes.append(bytes);
  }
  {
    std::ofstream out("MESSAGES.DAT", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  qav::MessageCounts expected{};
  std::size_t records = bytes.size() / qav::MessageRecord::kSize;
  for (std::size_t n = 0; n < records; ++n) {
    const auto* record =
        reinterpret_cast<const std::uint8_t*>(bytes.data()) + n * qav::MessageRecord::kSize;
    int position = qav::MatchCategory(qav::MessageRecord::CategoryKeyOf(record));
    if (position > 0) ++expected[static_cast<std::size_t>(position - 1)];
  }
  qav::MessageCounts counts{};
  try {
    counts = qav::CountMessages(qav::HostFiles());
  } catch (const qav::RunTimeError&) {
    FUZZ_CHECK(false);  // a message file that is there never fails to count
  }
  FUZZ_CHECK(counts == expected);
  return 0;
}
