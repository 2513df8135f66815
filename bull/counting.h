#ifndef QAV_BULL_COUNTING_H_
#define QAV_BULL_COUNTING_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "data/category.h"
#include "files/file_system.h"

namespace qav {

/// The messages filed under each category, by position 1 to 16 (index position - 1). Wide enough
/// that no message file a disk can hold wraps a counter.
using MessageCounts = std::array<std::uint64_t, kCategoryCount>;

/// The number of ads in the ad file `ad_file_name`: its size divided by 432, a trailing
/// part-record not counted. The file is opened for reading and writing (2 missing, 3, 4, 5 for a
/// read-only file) and closed again; `after_open`, when given, runs between the open and the
/// size query.
std::uint64_t CountAds(FileSystem& files, std::string_view ad_file_name,
                       const std::function<void()>& after_open = {});

/// Sorts every whole record of MESSAGES.DAT into the category whose key it carries, byte for
/// byte; a key that matches none counts nowhere. Opens the file for reading and writing (2, 3,
/// 4, 5), reads it in large blocks in constant memory, closes it. A file that shrinks while it
/// is read fails with 100.
MessageCounts CountMessages(FileSystem& files);

}  // namespace qav

#endif  // QAV_BULL_COUNTING_H_
