#include "bull/counting.h"

#include <algorithm>
#include <span>

#include "data/records.h"
#include "files/aligned_block.h"
#include "files/record_file.h"

namespace qav {

namespace {
// 256 messages a read, 48 whole pages: a few system calls for the largest message file, and
// little memory. Each read starts on a page of the file and lands on a page of the block.
constexpr std::size_t kBlockRecords = 256;
static_assert(kBlockRecords * MessageRecord::kSize % AlignedBlock::kAlignment == 0);

// One block for the run: the colour and the black-and-white pass read into the same pages,
// which the kernel then supplies once, not once a pass.
std::span<std::uint8_t> MessageBlock() {
  static const AlignedBlock block(kBlockRecords * MessageRecord::kSize);
  return block.bytes();
}
}  // namespace

std::uint64_t CountAds(FileSystem& files, std::string_view ad_file_name,
                       const std::function<void()>& after_open) {
  RecordFile ads(files, AdRecord::kSize);
  ads.Open(ad_file_name);
  if (after_open) after_open();
  std::uint64_t count = ads.Count();
  ads.Close();
  return count;
}

MessageCounts CountMessages(FileSystem& files) {
  RecordFile messages(files, MessageRecord::kSize);
  messages.Open(kMessagesFileName);
  MessageCounts counts{};
  // Only the messages present when counting starts are read: the door may append meanwhile.
  std::uint64_t left = messages.Count();
  const std::span<std::uint8_t> block = MessageBlock();
  while (left > 0) {
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlockRecords));
    messages.ReadWholeBlock(block.first(wanted * MessageRecord::kSize));
    for (std::size_t i = 0; i < wanted; ++i) {
      int position = MatchCategory(MessageRecord::CategoryKeyOf(&block[i * MessageRecord::kSize]));
      if (position != 0) ++counts[static_cast<std::size_t>(position - 1)];
    }
    left -= wanted;
  }
  messages.Close();
  return counts;
}

}  // namespace qav
