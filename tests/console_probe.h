#ifndef QAV_TESTS_CONSOLE_PROBE_H_
#define QAV_TESTS_CONSOLE_PROBE_H_

// The screen of bin/console_probe, shared with the test that compares a terminal against it.

#include <string>

#include "console/console.h"

namespace qav::test {

/// Where the probe echoes the key codes it reads, and where it says goodbye.
constexpr int kProbeEchoRow = 20;
constexpr int kProbeByeColumn = 5;
constexpr int kProbeByeRow = 23;
/// Written after "BYE" when the keys were typed at a terminal the screen was not drawn on.
constexpr const char* kProbeKeysWithoutScreen = " KEYS WITHOUT A SCREEN";

/// Every attribute (rows 1-16, columns 1-32, two cells each) and every code page 437 byte that
/// WriteText shows as a glyph (rows 1-16, columns 41-72) on a cleared screen, then "READY".
inline void DrawProbeScreen(Console& console) {
  console.SetAttribute(7);
  console.ClearScreen();
  for (int attribute = 0; attribute < 256; ++attribute) {
    console.SetAttribute(attribute);
    console.MoveCursor(1 + 2 * (attribute % 16), 1 + attribute / 16);
    console.WriteText(std::string{static_cast<char>('A' + attribute % 26), '\xdb'});
  }
  console.SetAttribute(0x1F);
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 7 || byte == 8 || byte == 10 || byte == 13) continue;  // these act
    console.MoveCursor(41 + 2 * (byte % 16), 1 + byte / 16);
    console.WriteText(std::string(1, static_cast<char>(byte)));
  }
  console.SetAttribute(14);
  console.MoveCursor(1, 18);
  console.WriteText("READY");
  console.SetAttribute(7);
  console.MoveCursor(1, kProbeEchoRow);
}

}  // namespace qav::test

#endif  // QAV_TESTS_CONSOLE_PROBE_H_
