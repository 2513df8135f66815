// Arbitrary terminal input: every key is a PC key code, nothing is left pending once the input
// goes quiet, and a sequence split over many reads decodes as it does in one.
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/key_decoder.h"
#include "fuzz/fuzz_check.h"

namespace {

std::vector<int> DecodeInPieces(std::string_view bytes, std::size_t piece, bool utf8) {
  qav::KeyDecoder decoder(utf8);
  std::vector<int> keys;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::vector<int> some = decoder.Feed(bytes.substr(at, piece), 0);
    keys.insert(keys.end(), some.begin(), some.end());
  }
  std::vector<int> rest = decoder.Expire(100000);
  keys.insert(keys.end(), rest.begin(), rest.end());
  FUZZ_CHECK(decoder.WaitMilliseconds(100000) == -1);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bool utf8 = (data[0] & 1) != 0;
  std::size_t piece = 1 + data[0] % 7;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<int> whole = DecodeInPieces(bytes, bytes.size() + 1, utf8);
  for (int key : whole) {
    bool plain = key >= 0 && key <= 255;
    bool extended = key > qav::Keyboard::kExtendedKey && key <= qav::Keyboard::kExtendedKey + 255;
    FUZZ_CHECK(plain || extended);
  }
  FUZZ_CHECK(whole.size() <= bytes.size());
  FUZZ_CHECK(DecodeInPieces(bytes, piece, utf8) == whole);
  return 0;
}
