/*
 * Runs the set-up as a plain exchange of lines, with no cursor movement or single keys.
 * RunLineByLine provisions the data files, asks about a QAV.CFG already found, then puts the
 * questions in number order and hands the answers over together. Each reply comes through
 * ReadAnswer, which throws when input stops, so a run cut short among the questions never reaches
 * WriteAnswers.
 */
#include "config/line_setup.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "config/answer_checks.h"
#include "config/answer_file.h"
#include "config/closing_screens.h"
#include "config/configuration_dialog.h"
#include "config/existing_config.h"
#include "config/line_editor.h"
#include "config/provisioning.h"
#include "config/questions.h"
#include "console/program_exit.h"
#include "console/stop_request.h"
#include "process/command_line.h"

namespace qav {

namespace {

// A Ctrl-C or a signal ended the wait for a line: the run ends with the code the console would
// give it, the shell's prompt on a line of its own.
[[noreturn]] void StopAsTheConsoleDoes(LineTerminal& terminal) {
  terminal.Write("\n");
  // A requested exit code takes precedence; with 0 the stop is a break, which is cleared before
  // the run ends as ended answers do.
  if (int code = RequestedExitCode(); code != 0) throw ProgramExit{{code}};
  ClearBreak();
  throw ProgramExit{{kAnswersEndedExit}};
}

// An empty line is still an answer; only a missing one ends the run. The stop request is tested
// first, or a Ctrl-C would be reported as answers running out.
std::string ReadAnswer(LineTerminal& terminal, std::string_view question) {
  std::optional<std::string> line = terminal.ReadLine();
  if (line) return *line;
  if (StopRequested()) StopAsTheConsoleDoes(terminal);
  terminal.Write("\n");
  AnswersEnded(question);
}

void ProvisionByLines(FileSystem& files, LineTerminal& terminal) {
  terminal.Write(std::string(kProvisioningHeader) + "\n\n");
  ProvisionEachDataFile(files, [&](const std::string& line) { terminal.Write(line + "\n"); });
  terminal.Write("\n" + std::string(kProvisioningDone) + "\n");
}

bool WantsNewConfigByLines(FileSystem& files, LineTerminal& terminal) {
  // Any other answer looks again and asks again, as the screen does.
  for (;;) {
    const std::string found = FullNameOfExistingConfig(files);
    if (found.empty()) return true;
    terminal.Write("\n" + Printable(found) + " Was Found!\n" + std::string(kNewConfigQuestion) +
                   " ");
    // The condition tests whether the reply was understood, not its value: "N" enters the branch
    // too and returns false.
    if (std::optional<bool> yes = YesOrNo(ReadAnswer(terminal, kNewConfigQuestion))) return *yes;
    terminal.Write("Please answer Y or N.\n");
  }
}

// The help lines as the help box holds them, a blank line where it has an empty row between.
void WriteHelp(LineTerminal& terminal, const Question& question) {
  std::string text = "\n";
  int last_row = 0;
  for (const HelpLine& line : question.help) {
    // Rows 3, 4 and 6 give one blank line, before the third; a wider gap still gives one. Zero
    // means no line has been written yet.
    if (last_row != 0 && line.row > last_row + 1) text += "\n";
    text += std::string(line.text) + "\n";
    last_row = line.row;
  }
  terminal.Write(text);
}

std::string AskByLine(FileSystem& files, LineTerminal& terminal, int number) {
  const Question& question = QuestionAt(number);
  WriteHelp(terminal, question);
  for (;;) {
    terminal.Write(question.prompt);
    std::string answer = ReadAnswer(terminal, QuestionText(question));
    // Length and characters are checked before the content, so TroubleWith only sees an answer the
    // screen's field could hold.
    std::optional<AnswerRefused> refused = RefusalOfLine(answer, AnswerLength(question));
    if (refused) {
      terminal.Write("The answer " + WhyRefused(*refused) + "; please type it again.\n");
      continue;
    }
    const AnswerTrouble trouble = TroubleWith(files, number, answer);
    if (trouble == AnswerTrouble::kNone) return answer;
    terminal.Write("The answer " + std::string(TroubleInWords(trouble)) +
                   "; please type it again.\n");
  }
}

}  // namespace

bool TypedBlind(Console& console) {
  return !console.KeysScripted() && !console.presenter().Watched();
}

std::string RunLineByLine(FileSystem& files, LineTerminal& terminal) {
  ProvisionByLines(files, terminal);
  if (!WantsNewConfigByLines(files, terminal)) {
    terminal.Write("\n" + std::string(kUnchangedFarewell) + "\n");
    return "";
  }
  std::array<std::string, kQuestionCount> answers;
  for (int number = 1; number <= kQuestionCount; ++number) {
    // Questions count from 1, the array from 0.
    answers[static_cast<std::size_t>(number - 1)] = AskByLine(files, terminal, number);
  }
  const std::string written = WriteAnswers(files, answers);
  terminal.Write("\n" + std::string(kAllDone) + "\n" + std::string(kConfiguredFarewell) + "\n");
  return WhereFilesWent(files, written);
}

}  // namespace qav
