#ifndef QAV_CONFIG_TEXT_RUNS_H_
#define QAV_CONFIG_TEXT_RUNS_H_

#include <cstdint>
#include <span>
#include <string>

#include "console/console.h"

namespace qav {

/// Code page 437 drawing characters of the set-up and closing screens.
inline constexpr char kFullBlock = '\xDB';          // █
inline constexpr char kLowerHalf = '\xDC';          // ▄
inline constexpr char kUpperHalf = '\xDF';          // ▀
inline constexpr char kLeftHalf = '\xDD';           // ▌
inline constexpr char kRightHalf = '\xDE';          // ▐
inline constexpr char kDoubleTopLeft = '\xC9';      // ╔
inline constexpr char kDoubleTopRight = '\xBB';     // ╗
inline constexpr char kDoubleBottomLeft = '\xC8';   // ╚
inline constexpr char kDoubleBottomRight = '\xBC';  // ╝
inline constexpr char kDoubleHorizontal = '\xCD';   // ═
inline constexpr char kDoubleVertical = '\xBA';     // ║

/// `count` copies of `character`.
inline std::string Repeat(char character, int count) {
  return std::string(static_cast<std::size_t>(count), character);
}

/// A piece of a screen row: its text and the colours it is written in.
struct TextRun {
  std::string text;
  int foreground;
  int background;
};

/// Writes the runs at the cursor, each with its colours set just before it.
void WriteRuns(Console& console, std::span<const TextRun> runs);

}  // namespace qav

#endif  // QAV_CONFIG_TEXT_RUNS_H_
