/*
 * Pins the byte layout of the door's records: where each field lies, its byte order and sign, and
 * that a setter touches no byte but its own. Fields are checked against raw bytes at literal
 * offsets, not the constants of the header, so a changed constant fails here.
 */
#include "data/records.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qav {
namespace {

// An ad full of door data that differs at every offset, so a write in the wrong place shows.
AdRecord PatternedAd() {
  AdRecord ad;
  // 7 is odd, so the values repeat only after 256 bytes and neighbors always differ.
  for (std::size_t i = 0; i < AdRecord::kSize; ++i) ad.bytes[i] = static_cast<std::uint8_t>(i * 7);
  return ad;
}

TEST(AdRecord, DaysLeftIsLittleEndianSignedAt413) {
  struct Case {
    std::uint8_t low, high;
    std::int16_t days;
  };
  // {0x00, 0x01} must give 256; with the bytes swapped it would give 1.
  const Case kCases[] = {
      {0x05, 0x00, 5},     {0xFF, 0xFF, -1},  {0x00, 0x80, -32768},
      {0xFF, 0x7F, 32767}, {0x00, 0x01, 256},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.days);
    AdRecord ad = PatternedAd();
    ad.bytes[413] = c.low;
    ad.bytes[414] = c.high;
    EXPECT_EQ(ad.DaysLeft(), c.days);

    AdRecord written = PatternedAd();
    written.SetDaysLeft(c.days);
    EXPECT_EQ(written.bytes[413], c.low);
    EXPECT_EQ(written.bytes[414], c.high);
  }
}

TEST(AdRecord, SettingDaysLeftChangesBytes413And414Only) {
  const AdRecord read = PatternedAd();
  AdRecord written = read;
  // The pattern holds 0x4B and 0x52 here, so 21067 becomes 21066 and only the low byte really
  // changes.
  written.SetDaysLeft(static_cast<std::int16_t>(read.DaysLeft() - 1));
  for (std::size_t i = 0; i < AdRecord::kSize; ++i) {
    if (i == 413 || i == 414) continue;
    ASSERT_EQ(written.bytes[i], read.bytes[i]) << "door byte " << i;
  }
  // Without this a setter that wrote nothing would pass.
  EXPECT_NE(written.bytes, read.bytes);
}

TEST(MessageRecord, CategoryKeyIsLengthPrefixedAt63) {
  MessageRecord message;
  const char kKey[] = "FOR SALE";
  message.bytes[62] = 'X';  // door data just before the key is not part of it
  message.bytes[63] = 8;
  for (int i = 0; i < 8; ++i) message.bytes[64 + i] = static_cast<std::uint8_t>(kKey[i]);
  message.bytes[72] = 'S';  // behind the n characters: not part of the value
  EXPECT_EQ(message.CategoryKey(), "FOR SALE");

  // The old characters are still there; the length byte alone decides.
  message.bytes[63] = 0;
  EXPECT_EQ(message.CategoryKey(), "");
}

TEST(MessageRecord, LongestLengthByteStaysInsideTheRecord) {
  MessageRecord message;
  // 255 characters take bytes 64 to 318, well inside the 768, so nothing is cut.
  message.bytes[63] = 255;
  std::string_view key = message.CategoryKey();
  EXPECT_EQ(key.size(), 255u);
  // The key is a view into the record, valid only as long as the record is.
  EXPECT_EQ(static_cast<const void*>(key.data()), message.bytes.data() + 64);
}

TEST(MessageRecord, SetCategoryKeyWritesLengthAndCharactersOnly) {
  MessageRecord message;
  message.bytes.fill(0xEE);
  message.SetCategoryKey("PETS & ANIMALS");
  EXPECT_EQ(message.bytes[63], 14);
  EXPECT_EQ(message.CategoryKey(), "PETS & ANIMALS");
  EXPECT_EQ(message.bytes[62], 0xEE);
  // Byte 78, the first behind the 14 characters, keeps its filler: the rest of the field is not
  // cleared.
  EXPECT_EQ(message.bytes[64 + 14], 0xEE);
}

TEST(StatsRecord, ThreeLittleEndianCounters) {
  StatsRecord stats;
  // The high byte comes second: 0xFE, 0xFF is 0xFFFE, which is -2.
  const std::uint8_t kBytes[] = {0x01, 0x02, 0xFE, 0xFF, 0x00, 0x80};
  std::copy(std::begin(kBytes), std::end(kBytes), stats.bytes.begin());
  EXPECT_EQ(stats.FirstCount(), 0x0201);
  EXPECT_EQ(stats.LiveAdCount(), -2);
  EXPECT_EQ(stats.ThirdCount(), -32768);

  stats.SetLiveAdCount(0x1234);
  const std::uint8_t kAfter[] = {0x01, 0x02, 0x34, 0x12, 0x00, 0x80};
  EXPECT_TRUE(std::equal(std::begin(kAfter), std::end(kAfter), stats.bytes.begin()));
}

}  // namespace
}  // namespace qav
