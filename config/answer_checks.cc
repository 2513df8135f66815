#include "config/answer_checks.h"

#include "config/configuration_dialog.h"
#include "config/questions.h"

namespace qav {

AnswerTrouble TroubleWith(FileSystem& files, int question, std::string_view answer) {
  if (QuestionAt(question).path && !answer.empty() && answer.back() == ' ')
    return AnswerTrouble::kEndsInBlanks;
  if (question == 1) {
    // Where QAV.CFG will be made: the directory itself, as its final separator makes it.
    const std::string directory = WithFinalSeparator(answer) + ".";
    // Something the walk may not follow is left to the write, which says whose link it is.
    const FileKind kind = files.Probe(directory);
    if (kind == FileKind::kNone || kind == FileKind::kFile) return AnswerTrouble::kNoSuchDirectory;
  }
  return AnswerTrouble::kNone;
}

std::string_view TroubleInWords(AnswerTrouble trouble) {
  switch (trouble) {
    case AnswerTrouble::kEndsInBlanks:
      return "ends in blanks, which a path cannot keep";
    case AnswerTrouble::kNoSuchDirectory:
      return "names no directory that exists";
    case AnswerTrouble::kNone:
      break;
  }
  return "";
}

std::string_view TroubleOnScreen(AnswerTrouble trouble) {
  switch (trouble) {
    case AnswerTrouble::kEndsInBlanks:
      return "A Path Cannot End In Blanks! Please Type It Again.";
    case AnswerTrouble::kNoSuchDirectory:
      return "That Directory Does Not Exist! Please Type It Again.";
    case AnswerTrouble::kNone:
      break;
  }
  return "";
}

}  // namespace qav
