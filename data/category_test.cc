/*
 * Checks the category table, the order of creation and the key lookup against each other, since
 * all three are tied together only by positions 1 to 16.
 */
#include "data/category.h"

#include <gtest/gtest.h>

#include <set>

namespace qav {
namespace {

TEST(kCategoryTable, RowsInTableOrder) {
  for (int position = 1; position <= kCategoryCount; ++position) {
    // CategoryAt goes by place in the table while MatchCategory returns the stored position, so
    // the two must agree.
    EXPECT_EQ(CategoryAt(position).position, position);
    EXPECT_EQ(CategoryAt(position).BulletinLabel.size(), 19u) << position;
    // MatchCategory files keys by length in slots 0 to 19; a longer key would index past them.
    EXPECT_LE(CategoryAt(position).MessageKey.size(), 18u) << position;
    EXPECT_LE(CategoryAt(position).AdFileName.size(), 12u) << position;
  }
  EXPECT_EQ(CategoryAt(1).BulletinLabel, "COMMERCIAL LISTINGS");
  EXPECT_EQ(CategoryAt(10).AdFileName, "L&F.DAT");
  EXPECT_EQ(CategoryAt(16).AdFileName, "PETS.DAT");
}

TEST(kCategoryTable, CreationOrderVisitsEveryPositionOnce) {
  std::set<int> seen(kCreationOrder.begin(), kCreationOrder.end());
  EXPECT_EQ(seen.size(), 16u);
  EXPECT_EQ(*seen.begin(), 1);
  // Sixteen distinct whole numbers with least 1 and greatest 16 leave no position out.
  EXPECT_EQ(*seen.rbegin(), 16);
  EXPECT_EQ(CategoryAt(kCreationOrder.front()).AdFileName, "FORSALE.DAT");
  EXPECT_EQ(CategoryAt(kCreationOrder.back()).AdFileName, "SERVICES.DAT");
}

TEST(MatchCategory, ExactKeyOnly) {
  struct Case {
    const char* key;
    int position;
  };
  const Case kCases[] = {
      {"COMMERCIAL LISTING", 1},
      {"COMMERCIAL LISTINGS", 0},
      {"commercial listing", 0},
      {"FOR SALE", 4},
      {"FOR SALE ", 0},
      {"HELP WANTED", 6},
      {"WANTED", 13},
      {"", 0},
      {"PETS & ANIMALS", 16},
      // Keys of one length, and a key of that length that differs inside only.
      {"FOR RENT", 12},
      {"PERSONAL", 5},
      {"FOR SENT", 0},
      {"LOST & FOUND", 10},
      {"GARAGE SALES", 11},
      {"FLEA MARKETS", 15},
      {"FLEA MARKITS", 0},
      {"COMPUTERS & STUFF  ", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(MatchCategory(c.key), c.position);
  }
  // Each key must lead back to its own row; of two equal keys, the later row would get the earlier
  // one's position.
  for (const Category& category : kCategoryTable) {
    SCOPED_TRACE(category.MessageKey);
    EXPECT_EQ(MatchCategory(category.MessageKey), category.position);
  }
}

}  // namespace
}  // namespace qav
