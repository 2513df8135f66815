/*
 * Turns crontab text into job records, and a job's shell command into what it does about qavmaint
 * and qavbull. ReadCrontab goes line by line and tries Setting before Job, so an assignment is
 * taken out before time fields are looked for; a running environment is copied into each job it
 * yields. ReadNightCommand takes one command: ShellWords reduces it to words and ";" marks, and
 * Setting serves again for the variables before a program or after "export".
 */
#include "check/cron_table.h"

#include <cctype>
#include <optional>

namespace qav {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  // A carriage return counts as blank at the end, so a crontab line saved with CRLF leaves none in
  // the command.
  const std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

// The next blank-separated field of `rest`, taken off it.
std::string_view NextField(std::string_view& rest) {
  rest = Trimmed(rest);
  const std::size_t end = rest.find_first_of(kBlanks);
  std::string_view field = rest.substr(0, end);
  // The blank that ended the field stays at the front of `rest` for the next call to trim. With no
  // blank left `rest` becomes empty, and a further call returns an empty field, which Job takes as
  // a missing one.
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  return field;
}

std::string Unquoted(std::string_view value) {
  // The length test keeps a lone quote character from counting as its own pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return std::string(value.substr(1, value.size() - 2));
  return std::string(value);
}

bool IsName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// "NAME=value" or "NAME = value": a setting of the crontab, not a job.
std::optional<std::pair<std::string, std::string>> Setting(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view name = Trimmed(line.substr(0, equals));
  // Keeps a job whose command holds '=' from passing as a setting: in "15 4 * * * X=1 run" the
  // part before '=' starts with a digit and has blanks in it.
  if (!IsName(name)) return std::nullopt;
  return std::pair(std::string(name), Unquoted(Trimmed(line.substr(equals + 1))));
}

// The job in `line`, when it is one: the time (five fields or a nickname), the user of a system
// crontab, the command.
std::optional<CronJob> Job(std::string_view line, bool system) {
  std::string_view rest = line;
  std::string when(NextField(rest));
  if (when.empty()) return std::nullopt;
  const char first = when[0];
  if (first == '@') {
    if (when.size() < 2 || !std::isalpha(static_cast<unsigned char>(when[1]))) return std::nullopt;
  } else {
    if (!std::isdigit(static_cast<unsigned char>(first)) && first != '*') return std::nullopt;
    for (int field = 1; field < 5; ++field) {
      std::string_view next = NextField(rest);
      if (next.empty()) return std::nullopt;
      when += " " + std::string(next);
    }
  }
  CronJob job;
  job.when = when;
  if (system) job.user = std::string(NextField(rest));
  job.command = std::string(Trimmed(rest));
  if (job.command.empty() || (system && job.user.empty())) return std::nullopt;
  return job;
}

// The words of a shell command, quotes taken off, with the operators that end a simple
// command as words of their own; none for a quote left open, which the shell refuses whole.
std::vector<std::string> ShellWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word: '' sets it, so an empty argument is still pushed.
  bool in_word = false;
  // A brace group's braces end the simple command before them, as an operator does.
  auto end_word = [&] {
    if (in_word) words.push_back(word == "{" || word == "}" ? ";" : word);
    word.clear();
    in_word = false;
  };
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t') {
      end_word();
    } else if (c == '\'' || c == '"') {
      const std::size_t close = command.find(c, i + 1);
      if (close == std::string_view::npos) return {};
      // Appended without ending the word, so quoted and bare parts join: qav"maint" becomes
      // qavmaint.
      word += command.substr(i + 1, close - i - 1);
      in_word = true;
      i = close;
    } else if (c == '&' && i > 0 && (command[i - 1] == '>' || command[i - 1] == '<')) {
      word += c;  // a redirection such as 2>&1
    } else if (c == ';' || c == '&' || c == '|' || c == '(' || c == ')') {
      end_word();
      words.push_back(";");
      // Takes the second character of "&&" or "||" too, so the pair pushes one separator.
      if (i + 1 < command.size() && command[i + 1] == c) ++i;
    } else {
      word += c;
      in_word = true;
    }
  }
  end_word();
  return words;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<CronJob> ReadCrontab(std::string_view text, bool system) {
  std::vector<CronJob> jobs;
  Environment environment;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blank, setting and comment lines are counted as well, which makes the number the line's
    // place in the file.
    ++number;
    const bool commented = line.starts_with("#");
    const std::string_view body = commented ? Trimmed(line.substr(1)) : line;
    if (body.empty()) continue;
    if (std::optional<std::pair<std::string, std::string>> setting = Setting(body)) {
      if (!commented) environment[setting->first] = setting->second;
      continue;
    }
    std::optional<CronJob> job = Job(body, system);
    if (!job) continue;
    job->line = number;
    job->commented = commented;
    // A copy as of this line: a setting further down does not reach the jobs above it.
    job->environment = environment;
    jobs.push_back(*job);
  }
  return jobs;
}

// Works through one simple command at a time: leading assignments, then the words up to the next
// ";". `directory` and `exported` carry over to the commands after, while `own` starts afresh with
// each.
NightCommand ReadNightCommand(std::string_view command) {
  NightCommand night;
  Environment exported;
  std::string directory;
  const std::vector<std::string> words = ShellWords(command);
  std::size_t i = 0;
  while (i < words.size()) {
    Environment own;
    for (; i < words.size() && Setting(words[i]); ++i) own.insert(*Setting(words[i]));
    std::vector<std::string> rest;
    for (; i < words.size() && words[i] != ";"; ++i) rest.push_back(words[i]);
    ++i;
    if (rest.empty()) continue;
    const std::string program = BaseName(rest[0]);
    if (program == "cd" && rest.size() > 1) directory = rest[1];
    if (program == "export") {
      for (std::size_t w = 1; w < rest.size(); ++w) {
        if (auto setting = Setting(rest[w])) exported[setting->first] = setting->second;
      }
    }
    Environment env = exported;
    // Laid over the exported variables, so a value set on the command itself wins for that
    // command.
    for (const auto& [name, value] : own) env[name] = value;
    if (program == "qavmaint") {
      bool dry = false;
      for (const std::string& word : rest) dry = dry || word == "--dry-run";
      if (dry) continue;
      night.runs_night = true;
      // Taken when qavmaint is met, so a later cd does not change it.
      night.directory = directory;
      night.night_environment = env;
    } else if (program == "qavbull") {
      night.runs_bulletins = true;
      night.bulletin_environment = env;
    }
  }
  return night;
}

bool CronReadsName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace qav
