/*
 * Holds the set-up's questions in one constant table and derives from each entry what its answer
 * may take. QuestionAt hands out an entry by number; QuestionText and AnswerLength then work from
 * that entry's prompt and flags. Nothing here changes at run time, so entries and the help lines
 * they refer to stay valid for the whole program.
 */
#include "config/questions.h"

#include <array>

#include "config/line_editor.h"
#include "data/config_file.h"

namespace qav {

namespace {

// Rows are given outright, so a skipped number, here 11, is a line without text.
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

// An entry's place is its number less one. The door's settings start at question 2, and their
// prompts set their field lengths, so a reworded prompt must still agree with kDoorSettingLengths.
constexpr std::array<Question, kQuestionCount> kQuestions = {{
    {"Where Are The QAV Files? ", kQavDirectoryHelp, true, true},
    {"What Type Of BBS Software Are You Running? ", kBbsTypeHelp},
    {"Where Are The Door File(s)? ", kDoorFilePathHelp, false, true},
    {"What Is Your BBS Name? ", kBbsNameHelp},
    {"What Is Your Name? ", kSysopNameHelp},
    {"What Is Your Locked Baud Rate? ", kLockedBaudHelp},
    {"Where DO You Want The COLOR Bull? ", kColorBulletinHelp, true, true},
    {"Where Do You Want The B/W Bull? ", kMonoBulletinHelp, true, true},
}};

// The prompt is written at column 12; its answer begins right after it.
constexpr int kPromptColumn = 12;

}  // namespace

// The number must lie in 1 to 8, as the index is used unchecked.
const Question& QuestionAt(int number) { return kQuestions[static_cast<std::size_t>(number - 1)]; }

std::string_view QuestionText(const Question& question) {
  return question.prompt.substr(0, question.prompt.size() - 1);
}

int AnswerLength(const Question& question) {
  if (question.long_answer) return static_cast<int>(kSettingCapacity);
  // The + 1 counts the last column too. "What Is Your Name? " has 19 characters, so its answer
  // runs from column 31 to 70, which is 40 characters.
  return kRightLimit - (kPromptColumn + static_cast<int>(question.prompt.size())) + 1;
}

}  // namespace qav
