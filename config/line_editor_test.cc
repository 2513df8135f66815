/*
 * Drives the line editor with lists of key codes on a console of fakes and checks the answer it
 * returns, the cursor, the screen cells and the recorded sounds. The tests share a row and a few
 * helpers that build key lists and run one edit, while each run gets a console of its own. Key
 * lists end with Enter (13), since that is the key on which the editor returns. A refused key
 * shows up here as a tone in the event log, not as a thrown AnswerRefused, because these keys do
 * not count as coming from an answer file.
 */
#include "config/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/console_fakes.h"

namespace qav {
namespace {

// From here the plain field takes 70 - 37 + 1 = 34 characters.
constexpr int kStart = 37;  // where question 1's answer begins
constexpr int kRow = 19;
// The editor gets an extended key in two reads, 0 and then the scan code; a single entry such as
// kX + 71 stands for both. The editor has no action for kUp and kF1, so they serve as the unknown
// keys.
constexpr int kX = Keyboard::kExtendedKey;
constexpr int kHome = kX + 71;
constexpr int kUp = kX + 72;
constexpr int kLeft = kX + 75;
constexpr int kRight = kX + 77;
constexpr int kEnd = kX + 79;
constexpr int kDel = kX + 83;
constexpr int kF1 = kX + 59;

// The cast through unsigned char keeps a byte above 127 a positive key code where plain char is
// signed.
std::vector<int> Keys(std::string_view text) {
  std::vector<int> keys;
  for (char c : text) keys.push_back(static_cast<unsigned char>(c));
  return keys;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> keys;
  for (const std::vector<int>& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

struct Edit {
  std::string text;
  int column;
  int beeps;
};

// Runs one edit with the default settings, so the field is the one that does not scroll. The
// column is read after Enter and so shows the final insertion point.
Edit RunEdit(TestConsole& test, int start, const std::vector<int>& keys) {
  test.console.MoveCursor(start, kRow);
  test.keyboard.Type(keys);
  // Text from before the call must not survive: the field clears it before the first key.
  std::string text = "left over";
  EditLine(test.console, text);
  return {text, test.screen().CursorColumn(), static_cast<int>(test.Events("tone").size())};
}

TEST(EditLine, KeySequences) {
  struct Case {
    const char* name;
    int start;
    std::vector<int> keys;
    std::string text;
    int column;
    int beeps;
  };
  // The 34th character lands on column 70 and leaves the cursor at 37 + 34 = 71; a 35th would
  // start beyond the limit and is refused.
  const std::string k34(34, 'a');
  // The limit applies to the insertion point, not to the text's length. In the last case six
  // characters fill columns 65 to 70, yet X and Y still go in at 65 and 66, giving eight
  // characters and a cursor at 67.
  const Case kCases[] = {
      {"typed straight through", kStart, Join({Keys("abc"), {13}}), "abc", kStart + 3, 0},
      {"34 characters fit up to column 70", kStart, Join({Keys(k34), {13}}), k34, 71, 0},
      {"the 35th is refused", kStart, Join({Keys(k34 + "b"), {13}}), k34, 71, 1},
      {"field start beyond 70 takes nothing", 71, Join({Keys("xy"), {13}}), "", 71, 2},
      {"insert in the middle", kStart, Join({Keys("abc"), {kLeft, kLeft}, Keys("X"), {13}}), "aXbc",
       kStart + 2, 0},
      {"backspace after the insert", kStart,
       Join({Keys("abc"), {kLeft, kLeft}, Keys("X"), {8, 13}}), "abc", kStart + 1, 0},
      {"home and end", kStart, Join({Keys("abc"), {kHome}, Keys("X"), {kEnd}, Keys("Y"), {13}}),
       "XabcY", kStart + 5, 0},
      {"del in the middle stays put", kStart, Join({Keys("abcd"), {kLeft, kLeft, kDel, 13}}), "abd",
       kStart + 2, 0},
      {"del at the end beeps", kStart, Join({Keys("ab"), {kDel, 13}}), "ab", kStart + 2, 1},
      {"backspace at the start beeps", kStart, Join({Keys("ab"), {kHome, 8, 13}}), "ab", kStart, 1},
      {"left at the start and right at the end are silent", kStart,
       Join({Keys("ab"), {kRight, kHome, kLeft, 13}}), "ab", kStart, 0},
      {"esc empties the line", kStart, Join({Keys("abcdef"), {27}, Keys("Z"), {13}}), "Z",
       kStart + 1, 0},
      {"enter inside the text keeps the cursor there", kStart,
       Join({Keys("abcdef"), {kLeft, kLeft, kLeft, 13}}), "abcdef", kStart + 3, 0},
      {"tab, ctrl-c and high bytes are refused",
       kStart,
       {9, 3, 128, 200, 255, 'q', 13},
       "q",
       kStart + 1,
       5},
      {"127 is a character", kStart, {127, 13}, "\x7f", kStart + 1, 0},
      {"unknown extended keys beep once each", kStart, {kF1, 'a', kUp, 13}, "a", kStart + 1, 2},
      {"insertion may push the text past 70", 65, Join({Keys("abcdef"), {kHome}, Keys("XY"), {13}}),
       "XYabcdef", 67, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestConsole test;
    Edit edit = RunEdit(test, c.start, c.keys);
    EXPECT_EQ(edit.text, c.text);
    EXPECT_EQ(edit.column, c.column);
    EXPECT_EQ(test.screen().CursorRow(), kRow);
    EXPECT_EQ(edit.beeps, c.beeps);
  }
}

// Follows the redraws after shortening. The text goes abcdef, abcdf, bcdf, Qbcdf, then empty after
// Esc; xyz then loses its y to the Backspace. Eight columns are compared so that a leftover of the
// longer text would show.
TEST(EditLine, ShowsWhatTheTextHolds) {
  TestConsole test;
  // A colour chosen beforehand shows that the editor writes in the current attribute and leaves it
  // set.
  test.console.SetForeground(9);
  Edit edit = RunEdit(test, kStart,
                      Join({Keys("abcdef"),
                            {kLeft, kLeft, kDel, kHome, kDel},
                            Keys("Q"),
                            {kLeft, 27},
                            Keys("xyz"),
                            {kLeft, 8, 13}}));
  EXPECT_EQ(edit.text, "xz");
  EXPECT_EQ(test.screen().Text(kStart, kRow, 8), "xz      ");
  EXPECT_EQ(test.screen().At(kStart, kRow).attribute, 9);
  EXPECT_EQ(test.screen().attribute(), 9);
}

TEST(EditLine, PushedTextWrapsPastColumnEighty) {
  TestConsole test;
  // Sixty characters typed at column 11 end at column 70; the seventeenth inserted at the
  // start pushes the last one from column 80 onto the next row.
  std::vector<int> keys = Keys(std::string(60, 'b'));
  keys.push_back(kHome);
  for (int i = 0; i < 11; ++i) keys.push_back('a');
  keys.push_back(13);
  Edit edit = RunEdit(test, 11, keys);
  EXPECT_EQ(edit.text, std::string(11, 'a') + std::string(60, 'b'));
  // The 71 characters need columns 11 to 81: seventy fit up to column 80 and the last b wraps to
  // column 1 of the next row.
  EXPECT_EQ(test.screen().Text(11, kRow, 70), std::string(11, 'a') + std::string(59, 'b'));
  EXPECT_EQ(test.screen().Text(1, kRow + 1, 2), "b ");
  // After drawing the wrapped tail the cursor returns to the insertion point, 11 + 11.
  EXPECT_EQ(edit.column, 22);
}

TEST(EditLine, EndBeyondTheScreenLeavesTheCursorWhereTheWriteLeftIt) {
  TestConsole test;
  std::vector<int> keys = Keys(std::string(60, 'b'));
  keys.push_back(kHome);
  for (int i = 0; i < 11; ++i) keys.push_back('a');
  keys.push_back(kEnd);  // column 11 + 71 = 82 is off the screen
  keys.push_back(13);
  Edit edit = RunEdit(test, 11, keys);
  // The console ignores a move to column 82, so the cursor stays where the last insert put it, 11
  // + 11 = 22.
  EXPECT_EQ(edit.column, 22);
}

TEST(EditLine, AnswerNeverPassesTheSettingCapacity) {
  TestConsole test;
  std::vector<int> keys = Keys(std::string(60, 'b'));
  keys.push_back(kHome);
  // The Left after each a takes the insertion point back to the start, so the column limit is
  // never reached. After 195 of them the text holds 255 characters; the last five each push one b
  // off the end, leaving 55.
  for (int i = 0; i < 200; ++i) keys.insert(keys.end(), {'a', kLeft});
  keys.push_back(13);
  test.console.MoveCursor(11, 3);  // room for four rows of wrapped text
  test.keyboard.Type(keys);
  std::string text;
  EditLine(test.console, text);
  EXPECT_EQ(text, std::string(200, 'a') + std::string(55, 'b'));
  // From column 11 the rows take 70, 80 and 80 characters, which leaves 25 for row 6. The blank
  // after them shows that the surplus character is dropped before the text is drawn.
  EXPECT_EQ(test.screen().Text(1, 6, 26), std::string(25, 'b') + " ");
}

// A bulletin's path scrolls within columns 46 to 70: the insertion point stays in view, the
// end being typed included, and nothing lands right of column 70.
TEST(EditLine, ScrollingFieldKeepsTheInsertionPointInView) {
  constexpr int kBulletinStart = 46;  // question 7's answer
  std::string path;
  // The running alphabet makes a window shifted by one column differ from the expected one.
  for (int i = 0; path.size() < 300; ++i) path += static_cast<char>('a' + i % 26);
  const std::string p30 = path.substr(0, 30);
  auto keys = [](std::string_view text, std::vector<int> after) {
    return Join({Keys(text), after, {13}});
  };
  auto window = [](std::string text) {
    text.resize(25, ' ');
    return text;
  };
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::string text;
    int column;
    std::string shown;  // columns 46 to 70
    int beeps;
  };
  const std::vector<int> k25Lefts(25, kLeft);
  const std::vector<int> k10Backspaces(10, 8);
  // The window is 25 columns wide and keeps one for the cursor at the end of the text. With 30
  // characters typed it starts at offset 6 and shows 24 of them, the cursor on the blank at column
  // 70. Twenty-five Lefts bring the insertion point to 5, one before that start, so the window
  // moves to 5.
  const Case kCases[] = {
      {"a short path shows from its start", keys("abc", {}), "abc", 49, window("abc"), 0},
      {"typed past the field, the end in view", keys(p30, {}), p30, 70, window(p30.substr(6)), 0},
      {"home shows the start", keys(p30, {kHome}), p30, 46, p30.substr(0, 25), 0},
      {"home then end", keys(p30, {kHome, kEnd}), p30, 70, window(p30.substr(6)), 0},
      {"left past the window's start moves it", keys(p30, k25Lefts), p30, 46, p30.substr(5, 25), 0},
      {"right at the end is silent", keys(p30, {kRight}), p30, 70, window(p30.substr(6)), 0},
      {"backspaces pull the window back", keys(p30, k10Backspaces), p30.substr(0, 20), 66,
       window(p30.substr(0, 20)), 0},
      {"esc blanks the whole field", keys(p30, {27, 'Z'}), "Z", 47, window("Z"), 0},
      {"insert at the start of a long path", keys(path.substr(0, 40), {kHome, 'X'}),
       "X" + path.substr(0, 40), 47, "X" + path.substr(0, 24), 0},
      {"del under the cursor", keys(p30, {kHome, kDel}), p30.substr(1), 46, p30.substr(1, 25), 0},
      {"del at the end beeps", keys(p30, {kDel}), p30, 70, window(p30.substr(6)), 1},
      {"255 characters, the 256th refused", keys(path.substr(0, 256), {}), path.substr(0, 255), 70,
       window(path.substr(231, 24)), 1},
      {"refused at 255 wherever the cursor is", keys(path.substr(0, 255), {kHome, 'X'}),
       path.substr(0, 255), 46, path.substr(0, 25), 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestConsole test;
    test.console.MoveCursor(kBulletinStart, kRow);
    test.keyboard.Type(c.keys);
    std::string text;
    EditLine(test.console, text, {.scrolls = true});
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(test.screen().CursorColumn(), c.column);
    EXPECT_EQ(test.screen().CursorRow(), kRow);
    EXPECT_EQ(test.screen().Text(kBulletinStart, kRow, 25), c.shown);
    // Cells right of the field and the whole next row must stay blank, since this field, unlike
    // the plain one, may neither spill nor wrap.
    EXPECT_EQ(test.screen().Text(71, kRow, 10), std::string(10, ' '));
    EXPECT_EQ(test.screen().RowText(kRow + 1), std::string(80, ' '));
    EXPECT_EQ(static_cast<int>(test.Events("tone").size()), c.beeps);
  }
}

TEST(ErrorBeep, FiftyHertzForAHundredMilliseconds) {
  TestConsole test;
  ErrorBeep(test.console);
  // Comparing the whole log fixes the order too: the tone lasts through the pause and is then
  // silenced.
  EXPECT_EQ(test.log, (EventLog{"tone 50", "pause 100", "silence"}));
}

TEST(ErrorBeep, SilentWhenSwitchedOff) {
  const LineEditorSettings quiet{.beep_enabled = false};
  TestConsole test;
  ErrorBeep(test.console, quiet);
  // The switch drops the pause along with the tone, so a quiet refusal costs no delay.
  EXPECT_TRUE(test.log.empty());
  // The editor refuses a Tab with the sound of the settings it was given.
  TestConsole edit;
  edit.keyboard.Type({9, 13});
  std::string text;
  EditLine(edit.console, text, quiet);
  EXPECT_TRUE(edit.Events("tone").empty());
  EXPECT_TRUE(edit.Events("pause").empty());
}

}  // namespace
}  // namespace qav
