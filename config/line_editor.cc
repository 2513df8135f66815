#include "config/line_editor.h"

#include "data/config_file.h"

namespace qav {

namespace {

constexpr int kEnter = 13;
constexpr int kBackspace = 8;
constexpr int kEscape = 27;

// BIOS scan codes of the extended keys the editor knows.
constexpr int kHome = 71;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDelete = 83;

// The field being edited: the text, where it starts on the screen and the insertion point.
class Field {
 public:
  Field(Console& console, std::string& text, const LineEditorSettings& settings)
      : console_(console),
        settings_(settings),
        text_(text),
        start_column_(console.CursorColumn()),
        row_(console.CursorRow()) {
    text_.clear();
  }

  /// Notes a key as it came, for the refusal of an answer file's line.
  void Took(int key) { given_.push_back(static_cast<char>(key)); }

  /// Beeps at a key the field cannot take; an answer file's line is refused whole instead.
  void Refuse(bool too_long) {
    if (!console_.KeysScripted()) return ErrorBeep(console_, settings_);
    std::string answer = given_ + console_.PeekKeyLine().value_or("");
    throw AnswerRefused{answer, kRightLimit - start_column_ + 1, too_long};
  }

  void Type(char character) {
    if (start_column_ + Point() > kRightLimit) return Refuse(true);
    text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(insertion_point_), character);
    ++insertion_point_;
    // The answer becomes a setting of QAV.CFG, which holds no more.
    if (text_.size() > kSettingCapacity) text_.pop_back();
    console_.MoveCursor(start_column_ + Point() - 1, row_);
    console_.WriteText(std::string_view(text_).substr(insertion_point_ - 1));
    PlaceCursor();
  }

  void Backspace() {
    if (insertion_point_ == 0) return Refuse(false);
    --insertion_point_;
    text_.erase(insertion_point_, 1);
    Redraw();
  }

  void Delete() {
    if (insertion_point_ == text_.size()) return Refuse(false);
    text_.erase(insertion_point_, 1);
    Redraw();
  }

  void Clear() {
    console_.MoveCursor(start_column_, row_);
    console_.WriteText(std::string(text_.size(), ' '));
    console_.MoveCursor(start_column_, row_);
    text_.clear();
    insertion_point_ = 0;
  }

  void Home() {
    insertion_point_ = 0;
    PlaceCursor();
  }

  void End() {
    insertion_point_ = text_.size();
    PlaceCursor();
  }

  void Left() {
    if (insertion_point_ == 0) return;
    --insertion_point_;
    PlaceCursor();
  }

  void Right() {
    if (insertion_point_ == text_.size()) return;
    ++insertion_point_;
    PlaceCursor();
  }

 private:
  int Point() const { return static_cast<int>(insertion_point_); }
  // A place right of column 80 is ignored by the console: the cursor stays where it was.
  void PlaceCursor() { console_.MoveCursor(start_column_ + Point(), row_); }
  // The text shifted left by one: one space blanks the column it freed.
  void Redraw() {
    console_.MoveCursor(start_column_, row_);
    console_.WriteText(text_ + " ");
    PlaceCursor();
  }

  Console& console_;
  const LineEditorSettings& settings_;
  std::string& text_;
  // The field start, where the cursor stood when the editing began, and the insertion point: how
  // many characters of the text lie before the cursor.
  int start_column_;
  int row_;
  std::size_t insertion_point_ = 0;
  std::string given_;
};

void ExtendedKey(Field& field, int scan_code) {
  switch (scan_code) {
    case kHome:
      return field.Home();
    case kEnd:
      return field.End();
    case kLeft:
      return field.Left();
    case kRight:
      return field.Right();
    case kDelete:
      return field.Delete();
    default:
      return field.Refuse(false);
  }
}

}  // namespace

void ErrorBeep(Console& console, const LineEditorSettings& settings) {
  if (!settings.beep_enabled) return;
  console.Tone(50);
  console.Pause(100);
  console.Silence();
}

void EditLine(Console& console, std::string& text, const LineEditorSettings& settings) {
  Field field(console, text, settings);
  for (;;) {
    int key = console.ReadKey();
    field.Took(key);
    if (key >= 32 && key <= 127) {
      field.Type(static_cast<char>(key));
    } else if (key == kBackspace) {
      field.Backspace();
    } else if (key == kEnter) {
      return;
    } else if (key == kEscape) {
      field.Clear();
    } else if (key == 0) {
      int scan_code = console.ReadKey();
      field.Took(scan_code);
      ExtendedKey(field, scan_code);
    } else {
      field.Refuse(false);
    }
  }
}

}  // namespace qav
