/*
 * Turns the text of a systemd unit into ServiceSettings in one pass. Section headers switch
 * reading on and off, and a key and value under [Service] go to Set, which replaces a single
 * setting or extends a list. Nothing is reset between calls, so the unit must be read before its
 * drop-ins, into the same object.
 */
#include "check/unit_file.h"

namespace qav {

namespace {

std::string_view Trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// The words of a setting's value, quotes taken off ("A=1 B" "C=2").
std::vector<std::string> Words(std::string_view value) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '"' || c == '\'') {
      // An unclosed quote runs to the end of the value. Quoted text joins the word around it, so
      // A="x y"z is the one word A=x yz.
      const std::size_t close = value.find(c, i + 1);
      const std::size_t end = close == std::string_view::npos ? value.size() : close;
      word += value.substr(i + 1, end - i - 1);
      // Set even for an empty pair of quotes, which therefore counts as a word.
      in_word = true;
      i = end;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

std::string WithoutPrefixes(std::string path) {
  while (!path.empty() && (path[0] == '-' || path[0] == '+')) path.erase(0, 1);
  return path;
}

void Set(ServiceSettings* settings, std::string_view key, std::string_view value) {
  if (key == "WorkingDirectory") {
    settings->working_directory = WithoutPrefixes(std::string(value));
  } else if (key == "User") {
    settings->user = std::string(value);
  } else if (key == "ProtectSystem") {
    settings->protect_system = std::string(value);
  } else if (key == "Environment") {
    // Words finds nothing in an empty value, so the loop below adds nothing to the cleared list.
    if (value.empty()) settings->environment.clear();
    for (const std::string& word : Words(value)) {
      const std::size_t equals = word.find('=');
      if (equals != std::string::npos)
        settings->environment[word.substr(0, equals)] = word.substr(equals + 1);
    }
  } else if (key == "ReadWritePaths") {
    if (value.empty()) settings->read_write_paths.clear();
    for (const std::string& word : Words(value))
      settings->read_write_paths.push_back(WithoutPrefixes(word));
  }
}

}  // namespace

void ReadServiceUnit(std::string_view text, ServiceSettings* settings) {
  bool in_service = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      in_service = line == "[Service]";
      continue;
    }
    // Only the first equals sign splits the line: Environment=A=1 gives the key Environment and
    // the value A=1.
    const std::size_t equals = line.find('=');
    if (!in_service || equals == std::string_view::npos) continue;
    Set(settings, Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)));
  }
}

}  // namespace qav
