#ifndef QAV_DATA_CATEGORY_H_
#define QAV_DATA_CATEGORY_H_

#include <array>
#include <string_view>

namespace qav {

/// One of the sixteen ad categories: its bulletin label (19 characters, padded with spaces),
/// the key a message files itself under, and its ad file in the QAV directory.
struct Category {
  int position;
  std::string_view BulletinLabel;
  std::string_view MessageKey;
  std::string_view AdFileName;
};

inline constexpr int kCategoryCount = 16;

/// The sixteen categories in table order; position p is kCategoryTable[p - 1].
extern const std::array<Category, kCategoryCount> kCategoryTable;

/// The positions in the order in which qavcfg creates the ad files.
extern const std::array<int, kCategoryCount> kCreationOrder;

/// The category at `position` (1 to 16).
const Category& CategoryAt(int position);

/// The position whose MessageKey equals `key` byte for byte, or 0 when none does.
int MatchCategory(std::string_view key);

}  // namespace qav

#endif  // QAV_DATA_CATEGORY_H_
