#ifndef QAV_CONFIG_ANSWER_FILE_H_
#define QAV_CONFIG_ANSWER_FILE_H_

// The set-up's keys from a pipe or a file, an answer file of one line per answer: what makes a
// line an answer, and the end of the answers before the end of the set-up.

#include <functional>
#include <optional>
#include <string_view>

#include "console/console.h"

namespace qav {

/// The exit code of answers that end before the set-up does: Ctrl-C's, which the end of keys
/// from a pipe or a file acts as.
inline constexpr int kAnswersEndedExit = 255;

/// The question about a QAV.CFG found, without the blank the key is read after.
inline constexpr std::string_view kNewConfigQuestion =
    "Do You Want To Make A New Configuration File?";

/// Ends the run for answers that ended at `question`: RunRefused{255} with a line naming it.
[[noreturn]] void AnswersEnded(std::string_view question);

/// Y, N, Yes or No, in any case: true for yes, false for no; nullopt for any other line.
std::optional<bool> YesOrNo(std::string_view line);

/// Keys from an answer file: the line that answers `question` (its text without the final
/// blank), left to be read as keys. When the answers have ended, the run ends with
/// RunRefused{255} and a line naming the question; a Ctrl-C or a signal that ended the wait
/// ends the run the console's way.
std::string NextAnswerLine(Console& console, std::string_view question);

/// Runs `edit`, which reads the keys of the answer file's line that answers `question`: where
/// the answers end inside that line, before its line end, the run ends with RunRefused{255}
/// and the line naming the question instead of the plain break.
void ReadingTheLineOf(std::string_view question, const std::function<void()>& edit);

}  // namespace qav

#endif  // QAV_CONFIG_ANSWER_FILE_H_
