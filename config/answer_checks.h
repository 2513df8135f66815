#ifndef QAV_CONFIG_ANSWER_CHECKS_H_
#define QAV_CONFIG_ANSWER_CHECKS_H_

// What qavcfg checks in an answer beyond what its field takes: a path kept whole, and a QAV
// directory that is there, before the next question is asked.

#include <string>
#include <string_view>

#include "files/file_system.h"

namespace qav {

enum class AnswerTrouble {
  kNone,
  /// A path (the QAV and door-file directories, the bulletins) ending in blanks, which DOS
  /// would have dropped and Linux keeps in the name.
  kEndsInBlanks,
  /// The QAV directory, where QAV.CFG goes, is no directory that exists (nothing, or a file).
  kNoSuchDirectory,
};

/// What is wrong with `answer` to question `question` (1 to 8), looked up through `files`.
AnswerTrouble TroubleWith(FileSystem& files, int question, std::string_view answer);

/// The trouble as a sysop's script is told of it, after "the answer to ... ": "ends in
/// blanks, which a path cannot keep".
std::string_view TroubleInWords(AnswerTrouble trouble);

/// The line of the help box under the question asked again: "That Directory Does Not Exist!".
std::string_view TroubleOnScreen(AnswerTrouble trouble);

}  // namespace qav

#endif  // QAV_CONFIG_ANSWER_CHECKS_H_
