/*
 * Expands a terminfo entry into the literal byte strings a program may send, then checks output
 * against them. The constructor does all the terminfo work and copies the results into sets, so
 * later queries need no terminal state. FirstForeign walks the output and asks MatchAt about each
 * control byte it meets, while Capability looks in a separate list of named values. If the entry
 * cannot be read the sets stay empty, and any control byte counts as foreign.
 */
#include "tests/entry_sequences.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>

// Last: it defines a macro for the long name of every capability.
#include <term.h>

namespace qav::test {

namespace {

std::string Unpadded(const char* value) {
  static const std::regex kPadding(R"(\$<[0-9]*\.?[0-9]+[*/]*>)");
  return std::regex_replace(std::string(value), kPadding, "");
}

// tigetstr answers -1 for a name that is not a string capability and null for an absent one; both
// become null here.
const char* StringCapability(const char* name) {
  const char* value = tigetstr(name);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

// The capabilities a screen could be sent without parameters.
constexpr const char* kPlain[] = {"sgr0", "blink", "bold", "civis", "cnorm", "rmam",
                                  "smam", "clear", "ed",   "el",    "home",  "bel",
                                  "cr",   "ind",   "cud1", "op"};

}  // namespace

EntrySequences::EntrySequences(const std::string& term) {
  int status = 0;
  // With a status pointer given, setupterm returns an error instead of printing a message and
  // ending the process.
  if (setupterm(term.c_str(), STDOUT_FILENO, &status) != 0) return;
  found_ = true;
  auto add = [this](const char* value) {
    if (value != nullptr && *value != '\0') sequences_.insert(Unpadded(value));
  };
  for (const char* name : kPlain) {
    if (const char* value = StringCapability(name)) {
      add(value);
      plain_.insert(std::string(name) + "=" + Unpadded(value));
    }
  }
  if (const char* cup = StringCapability("cup")) {
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) add(tiparm(cup, row, column));
    }
  }
  if (const char* sgr = StringCapability("sgr")) {
    // sgr takes nine on/off parameters, so 512 values cover every combination; 40 is 8 + 32 and
    // turns on the fourth and sixth, blink and bold.
    for (int bits = 0; bits < 512; ++bits) {
      add(tiparm(sgr, bits & 1, bits >> 1 & 1, bits >> 2 & 1, bits >> 3 & 1, bits >> 4 & 1,
                 bits >> 5 & 1, bits >> 6 & 1, bits >> 7 & 1, bits >> 8 & 1));
    }
  }
  // An entry without a colour count gives a negative number, and the loop below then adds nothing.
  int colours = std::min(tigetnum("colors"), 16);
  for (const char* name : {"setaf", "setab", "setf", "setb"}) {
    const char* colour = StringCapability(name);
    for (int n = 0; colour != nullptr && n < colours; ++n) add(tiparm(colour, n));
  }
  del_curterm(cur_term);
  for (const std::string& sequence : sequences_) longest_ = std::max(longest_, sequence.size());
}

// Tries the longest length first, so a sequence that begins with a shorter one is taken whole.
// `at` must not lie beyond the end of `bytes`.
std::size_t EntrySequences::MatchAt(std::string_view bytes, std::size_t at) const {
  for (std::size_t length = std::min(longest_, bytes.size() - at); length > 0; --length) {
    if (sequences_.contains(bytes.substr(at, length))) return length;
  }
  return 0;
}

std::string EntrySequences::FirstForeign(std::string_view bytes) const {
  for (std::size_t at = 0; at < bytes.size();) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte >= 0x20 && byte != 0x7F) {  // text, UTF-8 included
      ++at;
      continue;
    }
    std::size_t length = MatchAt(bytes, at);
    if (length == 0) {
      std::string shown = "at " + std::to_string(at) + ": ";
      // Shows at most 24 bytes, with those outside printable ASCII in hex.
      for (char c : bytes.substr(at, 24)) {
        auto u = static_cast<unsigned char>(c);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, u < 0x20 || u >= 0x7F ? "\\x%02x" : "%c", u);
        shown += escaped;
      }
      return shown;
    }
    at += length;
  }
  return "";
}

// The "=" in the prefix keeps a name from matching a longer one that begins with it. Names outside
// `kPlain`, such as "cup", give an empty string.
std::string EntrySequences::Capability(const char* name) const {
  std::string prefix = std::string(name) + "=";
  auto found = plain_.lower_bound(prefix);
  if (found == plain_.end() || !found->starts_with(prefix)) return "";
  return found->substr(prefix.size());
}

}  // namespace qav::test
