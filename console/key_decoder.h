#ifndef QAV_CONSOLE_KEY_DECODER_H_
#define QAV_CONSOLE_KEY_DECODER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_codes.h"

namespace qav {

/// Turns the bytes a terminal sends into the key codes of the PC keyboard (key_codes.h): a code
/// 0 to 255, or kExtendedKey + BIOS scan code for cursor, function and Alt keys. A pure function
/// of the bytes and the time they came, so a key may arrive split over several reads.
class KeyDecoder {
 public:
  /// A lone Esc is the Esc key once no further byte came within this time.
  static constexpr int kEscapeTimeoutMs = 40;
  /// An escape sequence or UTF-8 character left incomplete this long is dropped.
  static constexpr int kIncompleteTimeoutMs = 500;

  /// `utf8`: the terminal sends UTF-8 (mapped to code page 437); otherwise raw code page 437.
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  /// Bytes read at `now_ms`: the keys they complete, in order.
  std::vector<int> Feed(std::string_view bytes, std::uint64_t now_ms);
  /// No byte came up to `now_ms`: the keys a timeout completes (a lone Esc gives 27).
  std::vector<int> Expire(std::uint64_t now_ms);
  /// How long to wait for more bytes before Expire is due; -1 when nothing is pending.
  int WaitMilliseconds(std::uint64_t now_ms) const;

 private:
  void Decode(std::vector<int>& keys);

  bool utf8_;
  std::string pending_;
  std::uint64_t last_byte_ms_ = 0;
  bool after_cr_ = false;
};

}  // namespace qav

#endif  // QAV_CONSOLE_KEY_DECODER_H_
