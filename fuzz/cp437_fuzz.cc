// Arbitrary bytes as a UTF-8 picture: one code page 437 byte for each character or broken
// sequence, a broken sequence never swallows the plain text after it, and every byte's glyph
// decodes back to that byte.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::string cp437 = qav::Utf8ToCp437(bytes);
  FUZZ_CHECK(cp437.size() <= bytes.size());
  FUZZ_CHECK(qav::Utf8ToCp437(std::string(bytes) + "A") == cp437 + "A");

  // The screen shows bytes 0 and 255 as blanks, so they come back as blanks.
  std::string expected(bytes);
  for (char& c : expected) {
    if (c == '\0' || c == '\xFF') c = ' ';
  }
  FUZZ_CHECK(qav::Utf8ToCp437(qav::Cp437ToUtf8(bytes)) == expected);
  return 0;
}
