#include "data/category.h"

#include <cassert>
#include <cstdint>

namespace qav {

const std::array<Category, kCategoryCount> kCategoryTable = {{
    {1, "COMMERCIAL LISTINGS", "COMMERCIAL LISTING", "COMMLST.DAT"},
    {2, "ANNOUNCEMENTS      ", "ANNOUNCEMENTS", "EVENTS.DAT"},
    {3, "FREE ITEMS         ", "FREE ITEMS", "FREE.DAT"},
    {4, "FOR SALE           ", "FOR SALE", "FORSALE.DAT"},
    {5, "PERSONAL           ", "PERSONAL", "PERSONAL.DAT"},
    {6, "HELP WANTED        ", "HELP WANTED", "HLPWANTD.DAT"},
    {7, "MISCELLANEOUS      ", "MISCELLANEOUS", "MISC.DAT"},
    {8, "COMPUTERS & STUFF  ", "COMPUTERS & STUFF", "COMPUTER.DAT"},
    {9, "SERVICES OFFERED   ", "SERVICES OFFERED", "SERVICES.DAT"},
    {10, "LOST & FOUND       ", "LOST & FOUND", "L&F.DAT"},
    {11, "GARAGE SALES       ", "GARAGE SALES", "GARAGE.DAT"},
    {12, "FOR RENT           ", "FOR RENT", "FORRENT.DAT"},
    {13, "WANTED             ", "WANTED", "WANTED.DAT"},
    {14, "AUTOMOTIVE         ", "AUTOMOTIVE", "AUTO.DAT"},
    {15, "FLEA MARKETS       ", "FLEA MARKETS", "FLEA.DAT"},
    {16, "PETS & ANIMALS     ", "PETS & ANIMALS", "PETS.DAT"},
}};

const std::array<int, kCategoryCount> kCreationOrder = {4, 13, 7, 5,  14, 2,  6,  8,
                                                        3, 10, 1, 12, 16, 11, 15, 9};

const Category& CategoryAt(int position) {
  assert(position >= 1 && position <= kCategoryCount);
  return kCategoryTable[static_cast<std::size_t>(position - 1)];
}

namespace {

constexpr std::size_t kLongestKey = 19;

// The positions of the keys of each length, ended by 0: qavbull looks up a key for every message,
// and most lengths have one key, none more than three.
using KeysOfALength = std::array<std::uint8_t, 4>;
const std::array<KeysOfALength, kLongestKey + 1> kKeysByLength = [] {
  std::array<KeysOfALength, kLongestKey + 1> by_length{};
  for (const Category& category : kCategoryTable) {
    KeysOfALength& keys = by_length[category.MessageKey.size()];
    std::size_t free = 0;
    while (keys[free] != 0) ++free;
    keys[free] = static_cast<std::uint8_t>(category.position);
  }
  return by_length;
}();

}  // namespace

int MatchCategory(std::string_view key) {
  if (key.empty() || key.size() > kLongestKey) return 0;
  for (int position : kKeysByLength[key.size()]) {
    if (position == 0) break;
    std::string_view candidate = kCategoryTable[static_cast<std::size_t>(position - 1)].MessageKey;
    // The last byte tells the keys of one length apart before the whole of them is compared.
    if (candidate.back() == key.back() && candidate == key) return position;
  }
  return 0;
}

}  // namespace qav
