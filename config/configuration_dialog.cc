#include "config/configuration_dialog.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/answer_checks.h"
#include "config/answer_file.h"
#include "config/banner.h"
#include "config/closing_screens.h"
#include "config/line_editor.h"
#include "config/questions.h"
#include "console/palette.h"
#include "data/config_file.h"
#include "process/program.h"

namespace qav {

namespace {

constexpr int kPromptRow = 19;
// The help box's last row, free under every path question's help.
constexpr int kTroubleRow = 16;

// A tone sounds until the next Tone or Silence, so the pauses set the lengths: 250 ms, a gap of
// 150, then 150 and 200 ms without a gap.
void Chime(Console& console) {
  console.Tone(40);
  console.Pause(250);
  console.Silence();
  console.Pause(150);
  console.Tone(50);
  console.Pause(150);
  console.Tone(25);
  console.Pause(200);
  console.Silence();
}

std::string RefusalMessage(std::string_view question, const AnswerRefused& refused) {
  return "qavcfg: the answer to \"" + std::string(question) + "\" " + WhyRefused(refused) + ": " +
         refused.answer + "; QAV.CFG is not written";
}

std::string AskQuestion(Console& console, int question, AnswerTrouble before) {
  ShowQuestionHelp(console, question);
  if (before != AnswerTrouble::kNone) {
    console.SetForeground(kLightRed);
    console.MoveCursor(13, kTroubleRow);
    console.WriteText(TroubleOnScreen(before));
  }
  console.SetForeground(kLightRed);
  console.MoveCursor(12, kPromptRow);
  const Question& asked = QuestionAt(question);
  console.WriteText(asked.prompt);
  console.SetForeground(kLightBlue);
  std::string answer;
  const LineEditorSettings settings{.scrolls = asked.long_answer};
  const std::string_view question_text = QuestionText(asked);
  try {
    if (console.KeysScripted()) {
      NextAnswerLine(console, question_text);
      ReadingTheLineOf(question_text, [&] { EditLine(console, answer, settings); });
    } else {
      EditLine(console, answer, settings);
    }
  } catch (const AnswerRefused& refused) {
    throw RunRefused{{kRefusedAnswerExit}, RefusalMessage(question_text, refused)};
  }
  WipeAnswer(console);
  return answer;
}

// Asks until the answer can stand: typed, a path ending in blanks or a QAV directory that is
// not there is asked again at once. From an answer file the blanks stop the set-up there (65);
// a missing directory ends it with its run-time error when QAV.CFG is written, as ever.
std::string AskUntilItStands(Console& console, FileSystem& files, int question) {
  AnswerTrouble trouble = AnswerTrouble::kNone;
  for (;;) {
    std::string answer = AskQuestion(console, question, trouble);
    trouble = TroubleWith(files, question, answer);
    if (trouble == AnswerTrouble::kNone) return answer;
    if (console.KeysScripted()) {
      if (trouble == AnswerTrouble::kNoSuchDirectory) return answer;
      throw RunRefused{{kRefusedAnswerExit},
                       "qavcfg: the answer to \"" +
                           std::string(QuestionText(QuestionAt(question))) + "\" " +
                           std::string(TroubleInWords(trouble)) + ": \"" + answer +
                           "\"; QAV.CFG is not written"};
    }
  }
}

}  // namespace

// An empty answer stays empty and "C:" is kept as it is. "/srv/bbs/node1" gains a slash, while
// "sub" or a path that holds a backslash gains a backslash.
std::string WithFinalSeparator(std::string_view directory) {
  std::string out(directory);
  if (out.empty() || out.back() == '\\' || out.back() == '/' || out.back() == ':') return out;
  bool linux_form = out.find('/') != std::string::npos && out.find('\\') == std::string::npos;
  out += linux_form ? '/' : '\\';
  return out;
}

void ShowQuestionHelp(Console& console, int question) {
  ClearHelpBox(console);
  console.SetForeground(kWhite);
  for (const HelpLine& line : QuestionAt(question).help) {
    console.MoveCursor(13, line.row);
    console.WriteText(line.text);
  }
}

void WipeAnswer(Console& console) {
  int column = console.CursorColumn();
  int row = console.CursorRow();
  // The sweep runs back from the cursor to column 12, where the prompt starts, so the question
  // goes too. With the cursor on column 20 it blanks 8 cells in 40 ms.
  for (int sweep = column - 1; sweep >= 12; --sweep) {
    console.MoveCursor(sweep, row);
    console.WriteText(" ");
    console.Pause(5);
  }
  Chime(console);
  console.MoveCursor(11, kPromptRow);
  // Clears columns 11 to 71, including whatever lay to the right of the cursor.
  console.WriteText(std::string(61, ' '));
}

std::string WriteAnswers(FileSystem& files,
                         const std::array<std::string, kQuestionCount>& answers) {
  // The fields are filled by position, so the order of the questions must match that of
  // ConfigFile; answers[0] only names the directory to write to.
  ConfigFile config{answers[1], answers[2], answers[3], answers[4],
                    answers[5], answers[6], answers[7]};
  // The help asks for the final separator; without it QAV.CFG and the door's file would be
  // looked for beside the directory instead of in it.
  config.DoorFilePath = WithFinalSeparator(config.DoorFilePath);
  return WriteConfigFile(files, WithFinalSeparator(answers[0]), config);
}

std::string WhereFilesWent(FileSystem& files, const std::string& config_path) {
  namespace fs = std::filesystem;
  const std::string& here = files.Drives().current_directory;
  const fs::path config_directory = fs::path(config_path).parent_path();
  // The same path, step for step, is the same directory: no need to ask the disk.
  std::error_code error;
  if (config_directory == fs::path(here) || fs::equivalent(config_directory, here, error) || error)
    return "";
  return "qavcfg: the data files are in " + here + ", where qavcfg ran, and QAV.CFG in " +
         config_directory.string() +
         "; qavbull and qavmaint need both in the directory they run in";
}

std::string RunConfigurationDialog(Console& console, FileSystem& files) {
  DrawBanner(console);
  std::array<std::string, kQuestionCount> answers;
  for (int question = 1; question <= kQuestionCount; ++question) {
    answers[static_cast<std::size_t>(question - 1)] = AskUntilItStands(console, files, question);
  }
  const std::string written = WriteAnswers(files, answers);
  ClearHelpBox(console);
  FinishConfigured(console);
  return WhereFilesWent(files, written);
}

}  // namespace qav
