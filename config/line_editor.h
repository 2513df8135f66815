#ifndef QAV_CONFIG_LINE_EDITOR_H_
#define QAV_CONFIG_LINE_EDITOR_H_

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace qav {

/// The last screen column in which a typed character may land.
inline constexpr int kRightLimit = 70;

/// The line editor's settings. qavcfg's editor beeps: nothing there turns the beep off.
struct LineEditorSettings {
  /// Whether ErrorBeep sounds.
  bool beep_enabled = true;
  /// A field for an answer as long as a QAV.CFG setting (255 characters, a Linux path): it
  /// scrolls sideways within its columns, from its start to column 70, so the insertion point
  /// is always in view.
  bool scrolls = false;
};

/// The refusal sound of the line editor: 50 Hz for 100 ms, when the settings' beep is enabled.
void ErrorBeep(Console& console, const LineEditorSettings& settings = {});

/// Thrown by EditLine when the keys come from an answer file and the field refuses one of them:
/// a sysop's script is stopped rather than its answer stored cut or changed.
struct AnswerRefused {
  /// The answer file's line as it was given, whole.
  std::string answer;
  /// How many characters the field takes: from its start column to column 70, or 255 for a
  /// field that scrolls.
  int field_length;
  /// True when a character fell beyond the field; false for a key the field never takes (a
  /// byte outside 32 to 127, a Backspace at the start, an unknown extended key).
  bool too_long;
};

/// Why a field refused an answer, as the sysop is told: "is 41 characters long, but its field
/// takes at most 34", or "holds a key its field refuses (it takes up to 36 plain ASCII
/// characters)".
std::string WhyRefused(const AnswerRefused& refused);

/// A whole line typed as the answer of a field that takes `field_length` characters, held to
/// the rules the editor holds an answer file's keys to: nullopt when it is taken as it stands;
/// else the refusal, for a character outside 32 to 127 or for a line too long.
std::optional<AnswerRefused> RefusalOfLine(std::string_view line, int field_length);

/// Reads one answer at the cursor, in the current attribute, until Enter: typed characters
/// (32 to 127) are inserted at the insertion point while it lies at or left of column 70; Left,
/// Right, Home, End, Del, Backspace and Esc edit the line; every other key is refused with
/// ErrorBeep, or, with keys from an answer file, ends the edit with AnswerRefused. A field that
/// scrolls takes characters up to 255 wherever the insertion point is, and shows the part of
/// the text around it. On return `text` holds the answer, at most the 255 characters of a
/// QAV.CFG setting, and the cursor stands at the insertion point.
void EditLine(Console& console, std::string& text, const LineEditorSettings& settings = {});

}  // namespace qav

#endif  // QAV_CONFIG_LINE_EDITOR_H_
