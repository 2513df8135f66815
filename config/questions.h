#ifndef QAV_CONFIG_QUESTIONS_H_
#define QAV_CONFIG_QUESTIONS_H_

// The set-up's eight questions: their prompts, their help texts and what their answers take,
// asked on the set-up screen or line by line.

#include <span>
#include <string_view>

namespace qav {

inline constexpr int kQuestionCount = 8;

/// A line of a question's help, written at column 13 of `row` in the help box.
struct HelpLine {
  int row;
  std::string_view text;
};

struct Question {
  /// Written at column 12 of the prompt row; ends with the blank the answer follows.
  std::string_view prompt;
  std::span<const HelpLine> help;
  /// An answer no line of the door holds (the QAV directory, the bulletins' paths): as long as a
  /// Linux path may be, in a field that scrolls. The door's settings keep their fields.
  bool long_answer = false;
  /// A path, kept whole: it may not end in blanks.
  bool path = false;
};

/// Question `number`, 1 (the QAV directory) to 8 (the black-and-white bulletin).
const Question& QuestionAt(int number);

/// The question as the sysop is told of it: its prompt without the final blank.
std::string_view QuestionText(const Question& question);

/// How many characters its answer takes: from right after the prompt to column 70, or the 255
/// of a QAV.CFG setting for a long answer.
int AnswerLength(const Question& question);

}  // namespace qav

#endif  // QAV_CONFIG_QUESTIONS_H_
