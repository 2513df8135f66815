#include "console/key_decoder.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "console/cp437.h"
#include "console/key_codes.h"

namespace qav {

namespace {

constexpr char kEsc = 27;
constexpr std::size_t kLongestSequence = 32;

/// The BIOS scan codes of one key, plain and with Shift, Ctrl and Alt held.
struct ScanCodes {
  int plain, shift, ctrl, alt;
};

constexpr ScanCodes kUp{72, 72, 141, 152};
constexpr ScanCodes kDown{80, 80, 145, 154};
constexpr ScanCodes kRight{77, 77, 116, 157};
constexpr ScanCodes kLeft{75, 75, 115, 155};
constexpr ScanCodes kHome{71, 71, 119, 151};
constexpr ScanCodes kEnd{79, 79, 117, 159};
constexpr ScanCodes kPageUp{73, 73, 132, 153};
constexpr ScanCodes kPageDown{81, 81, 118, 161};
constexpr ScanCodes kInsert{82, 82, 146, 162};
constexpr ScanCodes kDelete{83, 83, 147, 163};
constexpr ScanCodes kBackTab{15, 15, 15, 15};

constexpr ScanCodes FunctionKey(int n) {  // F1 to F12
  if (n <= 10) return {58 + n, 83 + n, 93 + n, 103 + n};
  return {122 + n, 124 + n, 126 + n, 128 + n};
}

/// Final letters of CSI and SS3 sequences (xterm, VT220, tmux/screen, the Linux console).
struct LetterKey {
  char final;
  ScanCodes codes;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', kUp},
    {'B', kDown},
    {'C', kRight},
    {'D', kLeft},
    {'H', kHome},
    {'F', kEnd},
    {'Z', kBackTab},
    {'P', FunctionKey(1)},
    {'Q', FunctionKey(2)},
    {'R', FunctionKey(3)},
    {'S', FunctionKey(4)},
};

/// rxvt's lower-case finals: Shift (after CSI) or Ctrl (after SS3) arrows.
constexpr LetterKey kRxvtArrows[] = {{'a', kUp}, {'b', kDown}, {'c', kRight}, {'d', kLeft}};

/// The Linux console's F1 to F5: CSI [ A to E.
constexpr LetterKey kLinuxFunctionKeys[] = {
    {'A', FunctionKey(1)}, {'B', FunctionKey(2)}, {'C', FunctionKey(3)},
    {'D', FunctionKey(4)}, {'E', FunctionKey(5)},
};

/// CSI n ~ (VT220 and everyone after it); 7 and 8 are rxvt's Home and End.
struct NumberKey {
  int number;
  ScanCodes codes;
};
constexpr NumberKey kNumberKeys[] = {
    {1, kHome},
    {2, kInsert},
    {3, kDelete},
    {4, kEnd},
    {5, kPageUp},
    {6, kPageDown},
    {7, kHome},
    {8, kEnd},
    {11, FunctionKey(1)},
    {12, FunctionKey(2)},
    {13, FunctionKey(3)},
    {14, FunctionKey(4)},
    {15, FunctionKey(5)},
    {17, FunctionKey(6)},
    {18, FunctionKey(7)},
    {19, FunctionKey(8)},
    {20, FunctionKey(9)},
    {21, FunctionKey(10)},
    {23, FunctionKey(11)},
    {24, FunctionKey(12)},
};

/// The Linux console and rxvt send Shift-F3 to Shift-F10 as the VT220's F13 to F20.
constexpr NumberKey kShiftedFunctionKeys[] = {
    {25, FunctionKey(3)}, {26, FunctionKey(4)}, {28, FunctionKey(5)}, {29, FunctionKey(6)},
    {31, FunctionKey(7)}, {32, FunctionKey(8)}, {33, FunctionKey(9)}, {34, FunctionKey(10)},
};

/// Alt + a letter or digit: the scan code of that key on the PC keyboard.
constexpr std::string_view kAltLetters = "qwertyuiopasdfghjklzxcvbnm";
constexpr int kAltLetterCodes[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                                   33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};

enum Modifier { kShift = 1, kAlt = 2, kCtrl = 4 };

int Extended(int scan) { return kExtendedKey + scan; }

int WithModifiers(const ScanCodes& codes, int modifiers) {
  if (modifiers & kAlt) return Extended(codes.alt);
  if (modifiers & kCtrl) return Extended(codes.ctrl);
  if (modifiers & kShift) return Extended(codes.shift);
  return Extended(codes.plain);
}

/// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8 taken as Alt).
int ModifierBits(int parameter) {
  int bits = parameter > 1 ? parameter - 1 : 0;
  return (bits & 7) | ((bits & 8) ? kAlt : 0);
}

/// What the front of the pending bytes makes: not yet complete, or `consumed` bytes that gave
/// `key` (-1: nothing, the bytes are swallowed).
struct Step {
  bool complete;
  std::size_t consumed;
  int key;
};
constexpr Step kNeedMore{false, 0, -1};

// A sequence's numbers, each field up to a ';' or ':' read from its digits (none read as 0);
// a number past any key's is kept at 100000.
std::vector<int> Parameters(std::string_view text) {
  constexpr unsigned kLargest = 100000;
  std::vector<int> out;
  for (;;) {
    std::size_t end = text.find_first_of(";:");
    std::string_view field = text.substr(0, end);
    unsigned value = 0;
    if (std::from_chars(field.data(), field.data() + field.size(), value).ec ==
        std::errc::result_out_of_range)
      value = kLargest;
    out.push_back(static_cast<int>(std::min(value, kLargest)));
    if (end == std::string_view::npos) return out;
    text.remove_prefix(end + 1);
  }
}

template <typename Table, typename Match>
std::optional<ScanCodes> Find(const Table& table, Match match) {
  for (const auto& entry : table) {
    if (match(entry)) return entry.codes;
  }
  return std::nullopt;
}

int AsciiKey(int code);  // a code point typed with modifyOtherKeys or CSI u

int InterpretCsi(std::string_view parameters, char final) {
  if (!parameters.empty() && std::string_view("<=>?").find(parameters[0]) != std::string::npos) {
    return -1;  // mouse, focus and other reports are no keys
  }
  std::vector<int> p = Parameters(parameters);
  if (final == '~' && p.size() == 3 && p[0] == 27) return AsciiKey(p[2]);
  if (final == 'u') return AsciiKey(p[0]);
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    int modifiers = p.size() > 1 ? ModifierBits(p[1]) : 0;
    if (final == '$') modifiers |= kShift;
    if (final == '^') modifiers |= kCtrl;
    if (final == '@') modifiers |= kCtrl | kShift;
    auto codes = Find(kNumberKeys, [&](const NumberKey& k) { return k.number == p[0]; });
    if (!codes) {
      codes = Find(kShiftedFunctionKeys, [&](const NumberKey& k) { return k.number == p[0]; });
      modifiers |= kShift;
    }
    return codes ? WithModifiers(*codes, modifiers) : -1;
  }
  // CSI 1;5A, and the older CSI 5A.
  int modifiers = ModifierBits(p.size() > 1 ? p[1] : p[0]);
  if (auto codes = Find(kLetterKeys, [&](const LetterKey& k) { return k.final == final; })) {
    return WithModifiers(*codes, modifiers);
  }
  if (auto codes = Find(kRxvtArrows, [&](const LetterKey& k) { return k.final == final; })) {
    return WithModifiers(*codes, kShift);
  }
  return -1;
}

int InterpretSs3(std::string_view parameters, char final) {
  if (final == 'M') return 13;  // keypad Enter
  int modifiers = ModifierBits(Parameters(parameters).back());
  if (auto codes = Find(kLetterKeys, [&](const LetterKey& k) { return k.final == final; })) {
    return WithModifiers(*codes, modifiers);
  }
  if (auto codes = Find(kRxvtArrows, [&](const LetterKey& k) { return k.final == final; })) {
    return WithModifiers(*codes, kCtrl);
  }
  return -1;
}

/// CSI or SS3 (`csi`), the front two bytes already seen.
Step DecodeSequence(std::string_view p, bool csi) {
  if (csi && p.size() > 2 && p[2] == '[') {  // the Linux console's function keys
    if (p.size() < 4) return kNeedMore;
    auto codes = Find(kLinuxFunctionKeys, [&](const LetterKey& k) { return k.final == p[3]; });
    return {true, 4, codes ? WithModifiers(*codes, 0) : -1};
  }
  for (std::size_t i = 2; i < p.size(); ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x30 && c <= 0x3F) continue;              // parameter bytes
    if (c >= 0x20 && c <= 0x2F && c != '$') continue;  // intermediates ('$' ends rxvt's keys)
    if (c == '$' || (c >= 0x40 && c <= 0x7E)) {
      std::string_view parameters = p.substr(2, i - 2);
      char final = static_cast<char>(c);
      return {true, i + 1, csi ? InterpretCsi(parameters, final) : InterpretSs3(parameters, final)};
    }
    return {true, i, -1};  // broken off: swallow what came, decode the rest anew
  }
  if (p.size() >= kLongestSequence) return {true, p.size(), -1};
  return kNeedMore;
}

Step DecodeEscape(std::string_view p) {
  if (p.size() < 2) return kNeedMore;
  if (p[1] == '[') return DecodeSequence(p, true);
  if (p[1] == 'O') return DecodeSequence(p, false);
  char c = p[1];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (std::size_t i = kAltLetters.find(c); c != 0 && i != std::string_view::npos) {
    return {true, 2, Extended(kAltLetterCodes[i])};
  }
  if (c >= '1' && c <= '9') return {true, 2, Extended(120 + (c - '1'))};
  if (c == '0') return {true, 2, Extended(129)};
  return {true, 1, 27};  // Esc, then the next byte as itself
}

int AsciiKey(int code) {
  if (code == 127) return 8;
  return Cp437FromUnicode(static_cast<char32_t>(code));
}

// A broken or overlong form is no key: its bytes are swallowed, never typed as what they spell.
Step DecodeUtf8(std::string_view p) {
  Utf8Character character = DecodeUtf8Character(p);
  if (character.cut_short) return kNeedMore;
  if (character.code_point == kBrokenUtf8) return {true, character.length, -1};
  return {true, character.length, Cp437FromUnicode(character.code_point)};
}

Step DecodeByte(unsigned char c) {
  switch (c) {
    case 0:
      return {true, 1, Extended(3)};  // Ctrl-@, as the PC gives it
    case 127:
    case 8:
      return {true, 1, 8};
    default:
      return {true, 1, c};
  }
}

}  // namespace

void KeyDecoder::Decode(std::vector<int>& keys) {
  while (!pending_.empty()) {
    auto lead = static_cast<unsigned char>(pending_[0]);
    Step step = lead == kEsc              ? DecodeEscape(pending_)
                : (lead >= 0x80 && utf8_) ? DecodeUtf8(pending_)
                                          : DecodeByte(lead);
    if (!step.complete) return;
    pending_.erase(0, step.consumed);
    if (step.key >= 0) keys.push_back(step.key);
  }
}

std::vector<int> KeyDecoder::Feed(std::string_view bytes, std::uint64_t now_ms) {
  std::vector<int> keys;
  for (char c : bytes) {
    bool lf_of_enter = after_cr_ && c == '\n' && pending_.empty();
    after_cr_ = c == '\r' && pending_.empty();
    if (lf_of_enter) continue;  // CR LF is one Enter
    pending_ += c;
    Decode(keys);
  }
  if (!bytes.empty()) last_byte_ms_ = now_ms;
  return keys;
}

int KeyDecoder::WaitMilliseconds(std::uint64_t now_ms) const {
  if (pending_.empty()) return -1;
  std::uint64_t limit = pending_ == "\x1b" ? kEscapeTimeoutMs : kIncompleteTimeoutMs;
  std::uint64_t waited = now_ms - std::min(now_ms, last_byte_ms_);
  return waited >= limit ? 0 : static_cast<int>(limit - waited);
}

std::vector<int> KeyDecoder::Expire(std::uint64_t now_ms) {
  std::vector<int> keys;
  if (pending_.empty() || WaitMilliseconds(now_ms) > 0) return keys;
  if (pending_ == "\x1b") keys.push_back(27);
  pending_.clear();  // an incomplete sequence is never typed as characters
  return keys;
}

}  // namespace qav
