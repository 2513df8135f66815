#include "config/configuration_dialog.h"

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "config/answer_file.h"
#include "config/banner.h"
#include "config/closing_screens.h"
#include "config/line_editor.h"
#include "console/palette.h"
#include "data/config_file.h"
#include "process/program.h"

namespace qav {

namespace {

constexpr int kPromptRow = 19;

struct HelpLine {
  int row;
  std::string_view text;
};

struct Question {
  std::string_view prompt;
  std::span<const HelpLine> help;
  // A bulletin's path, read by qavbull whole: as long as a Linux path may be, in a field that
  // scrolls. The door's settings keep their fields.
  bool long_answer = false;
};

constexpr HelpLine kQavDirectoryHelp[] = {
    {10, "This Is The Path To Where You Put The QAV files!"},
    {12, "Please Type The Path In This Format:"},
    {13, "C:\\QAV\\"},
    {14, "The \"\\\" On The End Of The Path Is Very Important!"},
};
constexpr HelpLine kBbsTypeHelp[] = {
    {10, "Enter PCB For PCBOARD, GAP For GAP, SF For SPITFIRE,"},
    {11, "RBBS For RBBS, WC For WILDCAT, TRIBBS For TRIBBS,"},
    {12, "Or WWIV For WWIV!"},
    {14, "Use GAP For Software That Uses DOOR.SYS!"},
};
constexpr HelpLine kDoorFilePathHelp[] = {
    {10, "This Is The Path To Where Your BBS Software Creates Its"},
    {11, "Door Data File!"},
    {13, "For Most Wildcat! Systems It Is:"},
    {14, "C:\\WC30\\WCWORK\\NODE1\\"},
};
constexpr HelpLine kBbsNameHelp[] = {
    {10, "This Is Pretty Easy To Do!"},
    {12, "Just Enter The Name Of Your Great BBS."},
    {14, "This MUST Be Entered IN ALL CAPITAL LETTERS!"},
};
constexpr HelpLine kSysopNameHelp[] = {
    {10, "This Is Pretty Easy As Well!"},
    {12, "If You're The SysOp, Just Enter Your Name."},
    {14, "This MUST Be Entered IN ALL CAPITAL LETTERS!"},
};
constexpr HelpLine kLockedBaudHelp[] = {
    {10, "This Is The Locked Baud Rate Your Fossil Driver"},
    {11, "Uses!  I Lock My Baud Rate At 19200.  If You Don't"},
    {12, "Have A Locked Rate, You Must Enter 0!!!"},
    {15, "It's A Good Idea To Have A Fossil Driver Running."},
    {16, "Your Local BBS Should Have One Available."},
};
constexpr HelpLine kColorBulletinHelp[] = {
    {10, "Enter The FULL Path To Your Color Bulletin..."},
    {11, "You MUST Enter A 0 If You Don't Want IT!"},
    {13, "An Example Would Be : C:\\WC30\\BULL\\BULL99.SCR"},
};
constexpr HelpLine kMonoBulletinHelp[] = {
    {10, "Enter The FULL Path To Your Black/White Bulletin..."},
    {11, "You MUST Enter A 0 If You Don't Want It!"},
    {13, "An Example Would Be : C:\\WC30\\BULL\\BULL99.BBS"},
};

constexpr std::array<Question, 8> kQuestions = {{
    {"Where Are The QAV Files? ", kQavDirectoryHelp},
    {"What Type Of BBS Software Are You Running? ", kBbsTypeHelp},
    {"Where Are The Door File(s)? ", kDoorFilePathHelp},
    {"What Is Your BBS Name? ", kBbsNameHelp},
    {"What Is Your Name? ", kSysopNameHelp},
    {"What Is Your Locked Baud Rate? ", kLockedBaudHelp},
    {"Where DO You Want The COLOR Bull? ", kColorBulletinHelp, true},
    {"Where Do You Want The B/W Bull? ", kMonoBulletinHelp, true},
}};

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

std::size_t Characters(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string RefusalMessage(std::string_view prompt, const AnswerRefused& refused) {
  std::string question(prompt.substr(0, prompt.size() - 1));  // without the blank before the answer
  std::string limit = std::to_string(refused.field_length);
  std::string why = refused.too_long ? "is " + std::to_string(Characters(refused.answer)) +
                                           " characters long, but its field takes at most " + limit
                                     : "holds a key its field refuses (it takes up to " + limit +
                                           " plain ASCII characters)";
  return "qavcfg: the answer to \"" + question + "\" " + why + ": " + refused.answer +
         "; QAV.CFG is not written";
}

std::string AskQuestion(Console& console, int question) {
  ShowQuestionHelp(console, question);
  console.SetForeground(kLightRed);
  console.MoveCursor(12, kPromptRow);
  const Question& asked = kQuestions[static_cast<std::size_t>(question - 1)];
  std::string_view prompt = asked.prompt;
  console.WriteText(prompt);
  console.SetForeground(kLightBlue);
  std::string answer;
  const LineEditorSettings settings{.scrolls = asked.long_answer};
  try {
    if (console.KeysScripted()) {
      std::string_view question_text = prompt.substr(0, prompt.size() - 1);
      NextAnswerLine(console, question_text);
      ReadingTheLineOf(question_text, [&] { EditLine(console, answer, settings); });
    } else {
      EditLine(console, answer, settings);
    }
  } catch (const AnswerRefused& refused) {
    throw RunRefused{{kRefusedAnswerExit}, RefusalMessage(prompt, refused)};
  }
  WipeAnswer(console);
  return answer;
}

}  // namespace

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
  for (const HelpLine& line : kQuestions[static_cast<std::size_t>(question - 1)].help) {
    console.MoveCursor(13, line.row);
    console.WriteText(line.text);
  }
}

void WipeAnswer(Console& console) {
  int column = console.CursorColumn();
  int row = console.CursorRow();
  for (int sweep = column - 1; sweep >= 12; --sweep) {
    console.MoveCursor(sweep, row);
    console.WriteText(" ");
    console.Pause(5);
  }
  Chime(console);
  console.MoveCursor(11, kPromptRow);
  console.WriteText(std::string(61, ' '));
}

std::string WhereFilesWent(FileSystem& files, const std::string& config_path) {
  namespace fs = std::filesystem;
  const std::string& here = files.Drives().current_directory;
  const fs::path config_directory = fs::path(config_path).parent_path();
  std::error_code error;
  if (fs::equivalent(config_directory, here, error) || error) return "";
  return "qavcfg: the data files are in " + here + ", where qavcfg ran, and QAV.CFG in " +
         config_directory.string() +
         "; qavbull and qavmaint need both in the directory they run in";
}

std::string RunConfigurationDialog(Console& console, FileSystem& files) {
  DrawBanner(console);
  std::string qav_directory = AskQuestion(console, 1);
  ConfigFile config;
  std::string* fields[] = {&config.BbsType,         &config.DoorFilePath, &config.BbsName,
                           &config.SysopName,       &config.LockedBaud,   &config.ColorBulletinPath,
                           &config.MonoBulletinPath};
  int question = 2;
  for (std::string* field : fields) *field = AskQuestion(console, question++);
  // The help asks for the final separator; without it QAV.CFG and the door's file would be
  // looked for beside the directory instead of in it.
  qav_directory = WithFinalSeparator(qav_directory);
  config.DoorFilePath = WithFinalSeparator(config.DoorFilePath);
  const std::string written = WriteConfigFile(files, qav_directory, config);
  ClearHelpBox(console);
  FinishConfigured(console);
  return WhereFilesWent(files, written);
}

}  // namespace qav
