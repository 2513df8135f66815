// Arbitrary console operations at arbitrary places: the screen model must stay 80 x 25 with the
// cursor on the screen, whatever bytes are written where.
#include <cstdint>
#include <string_view>

#include "console/screen.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qav::Screen screen;
  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    switch (next() % 6) {
      case 0: {
        // Places off the screen, negative and huge ones included.
        int column = static_cast<std::int8_t>(next()) * 3;
        int row = static_cast<std::int8_t>(next());
        screen.MoveCursor(column, row);
        break;
      }
      case 1: {
        std::size_t length = next();
        if (length > size - i) length = size - i;
        screen.WriteText(std::string_view(reinterpret_cast<const char*>(data + i), length));
        i += length;
        break;
      }
      case 2:
        screen.SetForeground(next());
        break;
      case 3:
        screen.SetBackground(static_cast<std::int8_t>(next()));
        break;
      case 4:
        screen.WriteLine();
        break;
      default:
        if (next() % 8 == 0) screen.Clear();
        break;
    }
    FUZZ_CHECK(screen.CursorColumn() >= 1 && screen.CursorColumn() <= qav::Screen::kColumns);
    FUZZ_CHECK(screen.CursorRow() >= 1 && screen.CursorRow() <= qav::Screen::kRows);
    FUZZ_CHECK((screen.attribute() & 0x80) == 0 || (screen.attribute() & 0x0F) <= 15);
  }
  for (int row = 1; row <= qav::Screen::kRows; ++row) {
    FUZZ_CHECK(screen.RowBytes(row).size() == static_cast<std::size_t>(qav::Screen::kColumns));
  }
  return 0;
}
