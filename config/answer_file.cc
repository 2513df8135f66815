#include "config/answer_file.h"

#include <string>

#include "console/program_exit.h"
#include "console/stop_request.h"
#include "process/program.h"

namespace qav {

void AnswersEnded(std::string_view question) {
  throw RunRefused{{kAnswersEndedExit},
                   "qavcfg: the answers ended at the question \"" + std::string(question) +
                       "\"; QAV.CFG is not written"};
}

namespace {

bool SameLetters(std::string_view line, std::string_view word) {
  if (line.size() != word.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<bool> YesOrNo(std::string_view line) {
  if (SameLetters(line, "Y") || SameLetters(line, "YES")) return true;
  if (SameLetters(line, "N") || SameLetters(line, "NO")) return false;
  return std::nullopt;
}

std::string NextAnswerLine(Console& console, std::string_view question) {
  std::optional<std::string> line = console.PeekKeyLine();
  if (line) return *line;
  if (!StopRequested()) AnswersEnded(question);
  // The wait for the line ended for a Ctrl-C or a signal: the console ends the run at its next
  // key, as it does everywhere else.
  console.ReadKey();
  AnswersEnded(question);
}

void ReadingTheLineOf(std::string_view question, const std::function<void()>& edit) {
  // The line was read ahead to its end before the keys are taken, so a break here is the end
  // of the answers, met inside a last line that has no line end.
  try {
    edit();
  } catch (const ProgramExit& exit) {
    if (exit.code != kAnswersEndedExit) throw;
    AnswersEnded(question);
  }
}

}  // namespace qav
