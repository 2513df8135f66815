#include "config/line_editor.h"

#include <algorithm>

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

// What every field has: the text, where it starts on the screen, the insertion point and the
// keys as they came, for the refusal of an answer file's line.
class FieldBase {
 public:
  FieldBase(Console& console, std::string& text, const LineEditorSettings& settings, int length)
      : console_(console),
        settings_(settings),
        text_(text),
        start_column_(console.CursorColumn()),
        row_(console.CursorRow()),
        length_(length) {
    text_.clear();
  }

  /// Notes a key as it came, for the refusal of an answer file's line.
  void Took(int key) { given_.push_back(static_cast<char>(key)); }

  /// Beeps at a key the field cannot take; an answer file's line is refused whole instead.
  void Refuse(bool too_long) {
    if (!console_.KeysScripted()) return ErrorBeep(console_, settings_);
    std::string answer = given_ + console_.PeekKeyLine().value_or("");
    throw AnswerRefused{answer, length_, too_long};
  }

 protected:
  int Point() const { return static_cast<int>(insertion_point_); }

  Console& console_;
  const LineEditorSettings& settings_;
  std::string& text_;
  // The field start, where the cursor stood when the editing began, and the insertion point: how
  // many characters of the text lie before the cursor.
  int start_column_;
  int row_;
  // How many characters the field takes, for the refusal.
  int length_;
  std::size_t insertion_point_ = 0;
  std::string given_;
};

// The field of an answer that ends at column 70: it shows the text from its start, as it has
// always been edited.
class Field : public FieldBase {
 public:
  Field(Console& console, std::string& text, const LineEditorSettings& settings)
      : FieldBase(console, text, settings, kRightLimit - console.CursorColumn() + 1) {}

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
  // A place right of column 80 is ignored by the console: the cursor stays where it was.
  void PlaceCursor() { console_.MoveCursor(start_column_ + Point(), row_); }
  // The text shifted left by one: one space blanks the column freed at the end.
  void Redraw() {
    console_.MoveCursor(start_column_, row_);
    console_.WriteText(text_ + " ");
    PlaceCursor();
  }
};

// The field of an answer as long as a QAV.CFG setting (a bulletin's Linux path): columns from
// its start to 70 show a window of the text that moves sideways so the insertion point is
// always in view, the end being typed included.
class ScrollingField : public FieldBase {
 public:
  ScrollingField(Console& console, std::string& text, const LineEditorSettings& settings)
      : FieldBase(console, text, settings, static_cast<int>(kSettingCapacity)),
        width_(std::max(0, kRightLimit - console.CursorColumn() + 1)) {}

  void Type(char character) {
    if (text_.size() == kSettingCapacity || width_ == 0) return Refuse(true);
    text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(insertion_point_), character);
    ++insertion_point_;
    Show();
  }

  void Backspace() {
    if (insertion_point_ == 0) return Refuse(false);
    --insertion_point_;
    text_.erase(insertion_point_, 1);
    Show();
  }

  void Delete() {
    if (insertion_point_ == text_.size()) return Refuse(false);
    text_.erase(insertion_point_, 1);
    Show();
  }

  void Clear() {
    text_.clear();
    insertion_point_ = 0;
    Show();
  }

  void Home() { MoveTo(0); }
  void End() { MoveTo(text_.size()); }
  void Left() {
    if (insertion_point_ > 0) MoveTo(insertion_point_ - 1);
  }
  void Right() {
    if (insertion_point_ < text_.size()) MoveTo(insertion_point_ + 1);
  }

 private:
  void MoveTo(std::size_t point) {
    insertion_point_ = point;
    Show();
  }

  // The window keeps the insertion point inside it, and as much text as there is to show.
  void Scroll() {
    const std::size_t last = static_cast<std::size_t>(std::max(0, width_ - 1));
    first_shown_ = std::min(first_shown_, text_.size() > last ? text_.size() - last : 0);
    first_shown_ = std::min(first_shown_, insertion_point_);
    if (insertion_point_ > first_shown_ + last) first_shown_ = insertion_point_ - last;
  }

  // The whole window, blanks after the text, then the cursor at the insertion point.
  void Show() {
    Scroll();
    std::string shown =
        text_.substr(std::min(first_shown_, text_.size()), static_cast<std::size_t>(width_));
    shown.resize(static_cast<std::size_t>(width_), ' ');
    console_.MoveCursor(start_column_, row_);
    console_.WriteText(shown);
    console_.MoveCursor(start_column_ + static_cast<int>(insertion_point_ - first_shown_), row_);
  }

  int width_;
  std::size_t first_shown_ = 0;  // the text's first character in view
};

template <typename F>
void ExtendedKey(F& field, int scan_code) {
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

template <typename F>
void EditKeys(Console& console, F& field) {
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

}  // namespace

std::string WhyRefused(const AnswerRefused& refused) {
  std::size_t characters = 0;
  for (char c : refused.answer) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  const std::string limit = std::to_string(refused.field_length);
  if (refused.too_long) {
    return "is " + std::to_string(characters) + " characters long, but its field takes at most " +
           limit;
  }
  return "holds a key its field refuses (it takes up to " + limit + " plain ASCII characters)";
}

std::optional<AnswerRefused> RefusalOfLine(std::string_view line, int field_length) {
  const std::string answer(line);
  for (char c : line) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (code < 32 || code > 127) return AnswerRefused{answer, field_length, false};
  }
  if (line.size() > static_cast<std::size_t>(field_length))
    return AnswerRefused{answer, field_length, true};
  return std::nullopt;
}

void ErrorBeep(Console& console, const LineEditorSettings& settings) {
  if (!settings.beep_enabled) return;
  console.Tone(50);
  console.Pause(100);
  console.Silence();
}

void EditLine(Console& console, std::string& text, const LineEditorSettings& settings) {
  if (settings.scrolls) {
    ScrollingField field(console, text, settings);
    return EditKeys(console, field);
  }
  Field field(console, text, settings);
  EditKeys(console, field);
}

}  // namespace qav
