#ifndef QAV_CONSOLE_PALETTE_H_
#define QAV_CONSOLE_PALETTE_H_

namespace qav {

/// The sixteen PC text colours by number. Any of them can be a foreground; backgrounds are
/// kBlack to kLightGrey.
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

/// Added to a foreground, makes it blink (kBlink + kYellow is blinking yellow).
inline constexpr int kBlink = 128;

/// The attribute byte of `foreground` on `background`, as SetAttribute takes it.
constexpr int AttributeOf(int foreground, int background) { return background << 4 | foreground; }

}  // namespace qav

#endif  // QAV_CONSOLE_PALETTE_H_
