#ifndef QAV_CONSOLE_KEY_CODES_H_
#define QAV_CONSOLE_KEY_CODES_H_

namespace qav {

/// A key as the programs read it: a code 0 to 255, or kExtendedKey + the key's BIOS scan code
/// for cursor, function and Alt keys (which DOS gives as a 0 and then the scan code).
inline constexpr int kExtendedKey = 0x100;

}  // namespace qav

#endif  // QAV_CONSOLE_KEY_CODES_H_
