#include "console/terminfo.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "console/terminfo_library.h"

namespace qav {

namespace {

// The terminal families whose ANSI cursor addressing, colours and autowrap switch the built-in
// set has; a TERM names one by its first word.
constexpr std::string_view kKnownTerminals[] = {
    "alacritty", "ansi",   "aterm",    "contour",    "cons25",  "cygwin",  "eterm",   "foot",
    "gnome",     "hurd",   "iterm",    "iterm2",     "kitty",   "konsole", "kterm",   "linux",
    "mintty",    "mlterm", "ms",       "nsterm",     "pcansi",  "putty",   "rxvt",    "screen",
    "st",        "stterm", "syncterm", "terminator", "termite", "tmux",    "urxvt",   "vt100",
    "vt102",     "vt220",  "vt320",    "vt420",      "vt520",   "vte",     "wezterm", "xterm",
};

// The library, loaded by LookUpTerminal before any capability is asked for.
const TerminfoCalls& Library() { return *TerminfoLibrary(); }

/// The string capability `name` of the entry set up; nullptr where it has none.
const char* Capability(const char* name) {
  const char* value = Library().string_capability(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

/// `capability` with its parameters, as it is sent; "" for none, or one that cannot be evaluated.
template <typename... Parameters>
std::string Evaluated(const char* capability, Parameters... parameters) {
  if (capability == nullptr) return "";
  const char* value = Library().evaluate(capability, parameters...);
  return value == nullptr ? "" : WithoutPadding(value);
}

/// The capability `name` as it is sent; "" where the entry has none.
std::string Plain(const char* name) { return Evaluated(Capability(name)); }

/// What the entry set up has to draw in colour with.
struct Colours {
  const char* foreground = nullptr;  // setaf, or else setf
  const char* background = nullptr;  // setab, or else setb
  bool ansi_order = true;            // setaf and setab count red before blue, setf and setb not
  int count = 0;
};

/// The entry's colours; none without `colour`, and none on a terminal of fewer than 8.
Colours ColoursOfEntry(bool colour) {
  Colours colours;
  colours.count = Library().number_capability("colors");
  if (!colour || colours.count < 8) return {};
  colours.foreground = Capability("setaf");
  colours.background = Capability("setab");
  if (colours.foreground == nullptr || colours.background == nullptr) {
    colours.foreground = Capability("setf");
    colours.background = Capability("setb");
    colours.ansi_order = false;
  }
  if (colours.foreground == nullptr || colours.background == nullptr) return {};
  return colours;
}

/// Everything off, then blinking and bold as asked: in one go where the entry has sgr.
std::string AttributesOff(bool blink, bool bold) {
  if (const char* sgr = Capability("sgr")) return Evaluated(sgr, 0, 0, 0, blink, 0, bold, 0, 0, 0);
  std::string out = Plain("sgr0");
  if (blink) out += Plain("blink");
  if (bold) out += Plain("bold");
  return out;
}

/// How a cell of PC attribute `attribute` is drawn. A bright foreground on a terminal of fewer
/// than 16 colours is its colour in bold.
std::string Look(int attribute, const Colours& colours) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 7;
  bool bright = foreground >= 8;
  bool blink = (attribute & 0x80) != 0 && Capability("blink") != nullptr;
  bool bold = bright && colours.count < 16 && Capability("bold") != nullptr;
  if (colours.foreground == nullptr) return AttributesOff(blink, false);
  std::string out = AttributesOff(blink, bold);
  int bright_offset = bright && colours.count >= 16 ? 8 : 0;
  if (colours.ansi_order) {
    out += Evaluated(colours.foreground, kAnsiColourOfPc[foreground & 7] + bright_offset);
    out += Evaluated(colours.background, kAnsiColourOfPc[background]);
  } else {
    out += Evaluated(colours.foreground, (foreground & 7) + bright_offset);
    out += Evaluated(colours.background, background);
  }
  return out;
}

/// The cursor's moves to every cell; false where cursor addressing is missing or fails.
bool MovesOfEntry(TerminalSequences& sequences) {
  const char* cup = Capability("cup");
  if (cup == nullptr) return false;
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      std::string move = Evaluated(cup, row - 1, column - 1);
      if (move.empty()) return false;
      sequences.moves[static_cast<std::size_t>((row - 1) * Screen::kColumns + column - 1)] = move;
    }
  }
  return true;
}

/// Sequences that go together, both or neither.
void Pair(const char* first, const char* second, std::string& first_out, std::string& second_out) {
  if (Capability(first) == nullptr || Capability(second) == nullptr) return;
  first_out = Plain(first);
  second_out = Plain(second);
}

/// The sequences of the entry set up, into `sequences`; false where it cannot address the
/// cursor.
bool SequencesOfEntry(bool colour, TerminalSequences& sequences) {
  if (!MovesOfEntry(sequences)) return false;
  sequences.home = Capability("home") != nullptr ? Plain("home") : sequences.Move(1, 1);
  sequences.clear = Plain("clear");
  if (sequences.clear.empty() && Capability("ed") != nullptr) {
    sequences.clear = sequences.home + Plain("ed");
  }
  Pair("civis", "cnorm", sequences.hide_cursor, sequences.show_cursor);
  Pair("rmam", "smam", sequences.wrap_off, sequences.wrap_on);
  sequences.last_cell_scrolls = sequences.wrap_off.empty() && Library().flag_capability("am") > 0;
  sequences.reset = AttributesOff(false, false);
  if (sequences.reset.empty()) return true;  // nothing could be switched back off
  Colours colours = ColoursOfEntry(colour);
  for (int attribute = 0; attribute < 256; ++attribute) {
    sequences.attributes[static_cast<std::size_t>(attribute)] = Look(attribute, colours);
  }
  return true;
}

}  // namespace

std::unique_ptr<TerminalSequences> LookUpTerminal(const char* term, int fd, bool colour) {
  if (term == nullptr || *term == '\0') return nullptr;
  // Without the library there is no database to look in.
  const TerminfoCalls* library = TerminfoLibrary();
  if (library == nullptr) return FallbackSequences(term, -1, colour);
  int status = 0;
  // 0 is OK of the curses headers, which term.h leaves out.
  if (library->setup(term, fd, &status) != 0) return FallbackSequences(term, status, colour);
  auto sequences = std::make_unique<TerminalSequences>();
  if (!SequencesOfEntry(colour, *sequences)) sequences.reset();
  library->free_terminal(library->set_current(nullptr));
  return sequences;
}

std::unique_ptr<TerminalSequences> FallbackSequences(const char* term, int status, bool colour) {
  if (status == -1 && TerminalTypeKnown(term))
    return std::make_unique<TerminalSequences>(AnsiSequences(colour));
  return nullptr;
}

bool TerminalTypeKnown(const char* term) {
  if (term == nullptr) return false;
  std::string family(term);
  family = family.substr(0, family.find_first_of("-."));
  for (char& c : family) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(std::begin(kKnownTerminals), std::end(kKnownTerminals), family) !=
         std::end(kKnownTerminals);
}

}  // namespace qav
