#ifndef QAV_BULL_BULLETIN_DOCUMENT_H_
#define QAV_BULL_BULLETIN_DOCUMENT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace qav {

/// The two activity bulletins the BBS shows its callers: ANSI colour, and black and white.
enum class BulletinStyle { kColor, kMono };

/// The credit in the footer box of both bulletins: 33 characters, so the box closes in column 78.
inline constexpr std::string_view kBulletinCaption = " QUILLAMBERVISTOR CLASSIFIED ADS ";
static_assert(kBulletinCaption.size() == 33);

// The pieces of a bulletin in code page 437, in the order they are written; every line but the
// last ends in CR LF.

/// Lines 1 to 3: screen clear and the title box.
std::string TitleLines(BulletinStyle style);
/// Lines 4 and 5: the column heads and the rule under them.
std::string HeadLines(BulletinStyle style);
/// The start of the row of category `position` (1 to 16): its 19-character label.
std::string LabelPart(BulletinStyle style, int position);
/// The rest of a category row: the ad count, the message count and the line end.
std::string CountPart(BulletinStyle style, std::uint64_t ads, std::uint64_t messages);
/// Lines 22 to 24: the footer box with the caption, ending in a reset and no line end.
std::string FooterLines(BulletinStyle style);

}  // namespace qav

#endif  // QAV_BULL_BULLETIN_DOCUMENT_H_
