/*
 * Checks the search for an existing QAV.CFG and the question asked about it, from the inside out:
 * the list of places made from a PATH value, the first of them that holds a file, and then the
 * screen and the answers. The search runs on a temporary tree with two mapped drives and a
 * directory outside both, and the PATH of the environment is set by the fixture. The question
 * reads fake keys; when these run out the program ends with 255, which lets a test look at the
 * screen as the question left it.
 */
#include "config/existing_config.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/program_exit.h"
#include "testing/console_fakes.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// Written into the files placed by the fixture and compared afterwards, to show that asking the
// question leaves the file as it was.
const std::string kOldConfig = "WC\r\nC:\\WC30\\\r\nX\r\nY\r\n0\r\n0\r\n0\r\n";

TEST(ConfigCandidates, CurrentDirectoryFirstThenEachPathEntry) {
  struct Case {
    const char* path;
    std::vector<std::string> candidates;
  };
  // "/usr/bin:bin" has an entry that is not absolute, so the whole value falls back to the ";"
  // rule: it is one entry and gets a "\". Blanks are not trimmed, so " C:\BBS " ends in a blank
  // and gets a "\" after it. ";" gives one empty entry, "\QAV.CFG", and nothing for the end.
  const Case kCases[] = {
      {"", {"QAV.CFG"}},
      {"C:\\DOS;c:\\bbs", {"QAV.CFG", "C:\\DOS\\QAV.CFG", "c:\\bbs\\QAV.CFG"}},
      {"C:", {"QAV.CFG", "C:QAV.CFG"}},
      {"C:\\", {"QAV.CFG", "C:\\QAV.CFG"}},
      {"C:\\DOS;;C:\\BBS", {"QAV.CFG", "C:\\DOS\\QAV.CFG", "\\QAV.CFG", "C:\\BBS\\QAV.CFG"}},
      {"C:\\DOS;", {"QAV.CFG", "C:\\DOS\\QAV.CFG"}},
      {";C:\\DOS", {"QAV.CFG", "\\QAV.CFG", "C:\\DOS\\QAV.CFG"}},
      {";", {"QAV.CFG", "\\QAV.CFG"}},
      {" C:\\BBS ", {"QAV.CFG", " C:\\BBS \\QAV.CFG"}},
      {"/usr/bin:/bin", {"QAV.CFG", "/usr/bin/QAV.CFG", "/bin/QAV.CFG"}},
      {"/srv/bbs/", {"QAV.CFG", "/srv/bbs/QAV.CFG"}},
      {":/usr/bin::/bin:", {"QAV.CFG", "/usr/bin/QAV.CFG", "/bin/QAV.CFG"}},
      {"/usr/bin:bin", {"QAV.CFG", "/usr/bin:bin\\QAV.CFG"}},
      {"/usr/bin;/bin", {"QAV.CFG", "/usr/bin\\QAV.CFG", "/bin\\QAV.CFG"}},
      {"C:\\BBS:/bin", {"QAV.CFG", "C:\\BBS:/bin\\QAV.CFG"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ConfigCandidates(c.path), c.candidates);
  }
}

// A temporary directory holding drive C at "c" and drive D at "d", every other drive unmapped.
class ExistingConfigTest : public ::testing::Test {
 protected:
  ExistingConfigTest() {
    temp_ = fs::canonical(dir_.path()).string();
    // These relative names must land under temp_, so the working directory has to be the temporary
    // one by now. Bbs and bbs are two directories to a case-sensitive host but share the DOS name
    // C:\BBS.
    fs::create_directories("c/Bbs");
    fs::create_directories("c/bbs");
    fs::create_directories("c/DOS");
    fs::create_directories("d/WORK");
    fs::create_directories("plain");
    drives_.Map('C', temp_ + "/c");
    drives_.Map('D', temp_ + "/d");
    // Keeps the PATH of the machine running the tests out of the search; a test that needs one
    // sets it again.
    SetEnv("PATH", "");
  }

  void SetEnv(const std::string& name, const std::string& value) {
    // Held in env_ so that the setting's object outlives this call.
    env_.push_back(std::make_unique<ScopedEnv>(name.c_str(), value.c_str()));
  }
  // Works in `directory`: the host finds bare names there, and the drives know it as current.
  void Enter(const std::string& directory) {
    fs::current_path(temp_ + "/" + directory);
    // Works on a copy, so drives_ stays as the constructor made it and each call starts from the
    // same map. files_ is null before the first call and replaced by each later one, so a pointer
    // taken earlier no longer holds.
    DriveMap drives = drives_;
    drives.current_directory = temp_ + "/" + directory;
    files_ = HostFilesUnder(drives);
  }
  void Place(const std::string& file) { WriteFileBytes(temp_ + "/" + file, kOldConfig); }

  ScopedTempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::string temp_;
  DriveMap drives_;
  std::unique_ptr<FileSystem> files_;
};

// The result is the candidate as spelled from PATH, not the name on disk: plain/qav.cfg is found
// as "QAV.CFG". In the trailing-separator case a file does lie in drive D's root, so an empty
// entry added by mistake would find it.
TEST_F(ExistingConfigTest, SearchFindsTheFirstExistingFile) {
  struct Case {
    const char* name;
    const char* cwd;
    std::vector<std::string> files;
    const char* path;
    std::string found;
  };
  const Case kCases[] = {
      {"current directory before PATH",
       "c/Bbs",
       {"c/Bbs/QAV.CFG", "c/bbs/QAV.CFG"},
       "C:\\DOS;c:\\bbs",
       "QAV.CFG"},
      {"second PATH entry", "d/WORK", {"c/bbs/QAV.CFG"}, "C:\\DOS;c:\\bbs", "c:\\bbs\\QAV.CFG"},
      {"empty entry is the current drive's root",
       "d/WORK",
       {"d/QAV.CFG", "c/bbs/QAV.CFG"},
       "C:\\DOS;;c:\\bbs",
       "\\QAV.CFG"},
      {"a trailing separator adds no empty entry", "d/WORK", {"d/QAV.CFG"}, "C:\\DOS;", ""},
      {"an entry ending in a colon", "d/WORK", {"c/QAV.CFG"}, "C:", "C:QAV.CFG"},
      {"an entry ending in a backslash", "d/WORK", {"c/QAV.CFG"}, "C:\\", "C:\\QAV.CFG"},
      {"an unmapped drive matches nothing", "d/WORK", {}, "Q:\\BBS", ""},
      {"a lower-case name on the Linux side", "plain", {"plain/qav.cfg"}, "", "QAV.CFG"},
      {"a Linux directory in PATH", "plain", {"c/bbs/QAV.CFG"}, "$T/c/bbs", "$T/c/bbs/QAV.CFG"},
      {"a Linux PATH split on colons",
       "plain",
       {"c/bbs/QAV.CFG"},
       "/usr/bin:$T/c/DOS:$T/c/bbs",
       "$T/c/bbs/QAV.CFG"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const std::string& file : c.files) Place(file);
    Enter(c.cwd);
    std::string path = c.path;
    // temp_ is known only at run time, so "$T" stands for it in the table. The path may hold it
    // several times, the expected name only at its front.
    for (std::size_t at; (at = path.find("$T")) != std::string::npos;) path.replace(at, 2, temp_);
    std::string found = c.found;
    if (found.rfind("$T", 0) == 0) found = temp_ + found.substr(2);
    EXPECT_EQ(FindExistingConfig(*files_, path), found);
    // A file left behind could be found by a later case before the one it expects.
    for (const std::string& file : c.files) fs::remove(temp_ + "/" + file);
  }
}

TEST_F(ExistingConfigTest, DirectoryOfThatNameIsPassedOverAndAnUnreadableFileFound) {
  // A directory under the first candidate's name; the search has to go on along PATH instead of
  // stopping there.
  fs::create_directory("plain/QAV.CFG");
  Place("c/bbs/QAV.CFG");
  chmod((temp_ + "/c/bbs/QAV.CFG").c_str(), 0);  // hidden and system files count as well
  Enter("plain");
  EXPECT_EQ(FindExistingConfig(*files_, "C:\\DOS;C:\\bbs"), "C:\\bbs\\QAV.CFG");
  // With C:\bbs out of the PATH only the directory bears the name, so nothing is found.
  EXPECT_EQ(FindExistingConfig(*files_, "C:\\DOS"), "");
}

// Shares one int with the exit codes returned by RunUntilKeysEnd, so an expected exit code must be
// neither 0 nor 1; the one used is 255.
constexpr int kNewConfig = 1;
constexpr int kKeepConfig = 0;

// Runs the search and the question: kNewConfig or kKeepConfig as answered, or the exit code when
// the fake keys run out first, which acts as Ctrl-Break.
int RunUntilKeysEnd(TestConsole& test, FileSystem& files, std::initializer_list<int> keys) {
  // With an empty list the question is drawn once and the first read ends the run.
  test.keyboard.Type(keys);
  try {
    return WantsNewConfig(test.console, files) ? kNewConfig : kKeepConfig;
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
}

TEST_F(ExistingConfigTest, FoundScreenNamesTheFileInFull) {
  struct Case {
    const char* cwd;
    const char* file;
    const char* path;
    std::string shown;
  };
  // Shown names are complete and in DOS capitals: from D:\WORK, ";" finds "\QAV.CFG", shown as
  // D:\QAV.CFG, and "c:\DOS\..\.\bbs" loses its dots. The directory plain lies on no mapped drive,
  // so its file keeps its Linux name.
  const Case kCases[] = {
      {"c/Bbs", "c/Bbs/QAV.CFG", "", "C:\\BBS\\QAV.CFG"},
      {"d/WORK", "c/bbs/QAV.CFG", "C:\\DOS;c:\\bbs", "C:\\BBS\\QAV.CFG"},
      {"d/WORK", "c/QAV.CFG", "C:", "C:\\QAV.CFG"},
      {"d/WORK", "d/QAV.CFG", ";", "D:\\QAV.CFG"},
      {"d/WORK", "c/bbs/QAV.CFG", "c:\\DOS\\..\\.\\bbs", "C:\\BBS\\QAV.CFG"},
      {"c/Bbs", "c/bbs/QAV.CFG", "..\\bbs", "C:\\BBS\\QAV.CFG"},
      {"plain", "plain/QAV.CFG", "", "$T/plain/QAV.CFG"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shown + " from PATH " + c.path);
    Place(c.file);
    Enter(c.cwd);
    SetEnv("PATH", c.path);
    std::string shown = c.shown;
    if (shown.rfind("$T", 0) == 0) shown = temp_ + shown.substr(2);
    // A fresh console for each case, so no earlier screen text can satisfy the checks.
    TestConsole test;
    EXPECT_EQ(RunUntilKeysEnd(test, *files_, {}), 255);
    const Screen& screen = test.screen();
    std::string line = "      " + shown + " Was Found!";
    EXPECT_EQ(screen.Text(24, 13, static_cast<int>(line.size())), line);
    // Six blanks from column 24 put the name at column 30. 0x8A is light green, 10, with the blink
    // bit 0x80.
    EXPECT_EQ(screen.At(30, 13).attribute, 0x8A);
    // The + 1 steps over the blank after the name to the W of "Was".
    EXPECT_EQ(screen.At(30 + static_cast<int>(shown.size()) + 1, 13).attribute, 2);
    // The question and its blank take 46 columns from 18, so the break's "^C" starts at 64.
    EXPECT_EQ(screen.Text(18, 14, 48), "Do You Want To Make A New Configuration File? ^C");
    EXPECT_EQ(screen.At(18, 14).attribute, 9);
    EXPECT_EQ(screen.At(64, 14).attribute, 14);  // the break's "^C" in the answer colour
    EXPECT_EQ(ReadFileBytes(temp_ + "/" + c.file), kOldConfig);
    fs::remove(temp_ + "/" + c.file);
  }
}

TEST_F(ExistingConfigTest, AnswersToTheQuestion) {
  struct Case {
    const char* name;
    // An initializer_list only refers to its array. Written in braces inside kCases, the array
    // lives as long as kCases does.
    std::initializer_list<int> keys;
    int result;
  };
  // An extended key is read as two values, the second its scan code. 89 is also the character code
  // of Y, so it answers the second question; 59 is neither Y nor N, so a third question takes the
  // N.
  const Case kCases[] = {
      {"Y", {'Y'}, kNewConfig},
      {"y", {'y'}, kNewConfig},
      {"N", {'N'}, kKeepConfig},
      {"n", {'n'}, kKeepConfig},
      {"other keys ask again", {'x', 13, ' ', 27, 'n'}, kKeepConfig},
      {"Shift+F6's scan code answers the next question", {Keyboard::kExtendedKey + 89}, kNewConfig},
      {"an extended key with an unknown scan code asks twice",
       {Keyboard::kExtendedKey + 59, 'N'},
       kKeepConfig},
  };
  Place("c/Bbs/QAV.CFG");
  Enter("c/Bbs");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestConsole test;
    EXPECT_EQ(RunUntilKeysEnd(test, *files_, c.keys), c.result);
    // The log has one entry per key typed, extended keys included, so equal counts mean that all
    // keys were used and no further one was awaited.
    EXPECT_EQ(test.Events("key").size(), c.keys.size());
    EXPECT_EQ(ReadFileBytes("QAV.CFG"), kOldConfig);
  }
}

// Keys that change the files while the first question waits.
class ChangingKeyboard final : public Keyboard {
 public:
  ChangingKeyboard(std::vector<int> keys, std::function<void()> while_waiting)
      : keys_(std::move(keys)), while_waiting_(std::move(while_waiting)) {}
  int NextKey() override {
    // Runs before the first key is handed over: the first search is done and its question shown,
    // and the next search sees the change. An empty key list would leave next_ at 0 and run it on
    // every call.
    if (next_ == 0) while_waiting_();
    return next_ < keys_.size() ? keys_[next_++] : kEndOfInput;
  }

 private:
  std::vector<int> keys_;
  std::function<void()> while_waiting_;
  std::size_t next_ = 0;
};

TEST_F(ExistingConfigTest, AnotherKeySearchesAgain) {
  Place("c/Bbs/QAV.CFG");
  Enter("c/Bbs");
  {
    SCOPED_TRACE("the file is gone: a new one is made");
    TestConsole test;
    ChangingKeyboard keyboard({'x'}, [] { fs::remove("QAV.CFG"); });
    // A console of its own is needed because test.console reads the test's ordinary fake keyboard.
    Console console(test.presenter, keyboard, test.clock, test.speaker);
    EXPECT_TRUE(WantsNewConfig(console, *files_));
  }
  {
    SCOPED_TRACE("the file moved along PATH: the new place is shown");
    // The block before removed the file.
    Place("c/Bbs/QAV.CFG");
    TestConsole test;
    ChangingKeyboard keyboard({'?'}, [this] {
      fs::rename("QAV.CFG", temp_ + "/c/QAV.CFG");
      SetEnv("PATH", "C:\\");
    });
    Console console(test.presenter, keyboard, test.clock, test.speaker);
    // The "?" leads to a second search and question, where the keys have run out; the exception
    // leaves that second screen standing for the next check.
    EXPECT_THROW(WantsNewConfig(console, *files_), ProgramExit);
    EXPECT_EQ(console.screen().Text(30, 13, 21), "C:\\QAV.CFG Was Found!");
  }
}

// Asking again is a loop: no number of wrong keys can use up the stack. The question runs on a
// thread with a small stack, which a new call per key would overflow long before the last key.
TEST_F(ExistingConfigTest, AnyNumberOfOtherKeys) {
  Place("c/Bbs/QAV.CFG");
  Enter("c/Bbs");
  struct Run {
    TestConsole test;
    FileSystem* files = nullptr;
    bool ended = false;
    // Starts as the opposite of the expected answer, so false can only come from the call.
    bool wants_new = true;
  } run;
  run.files = files_.get();
  std::vector<int> keys(10000, 'x');
  // The keys must end in an answer: running out would throw ProgramExit on the thread, where
  // nothing catches it.
  keys.push_back('N');
  run.test.keyboard.Type(keys);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 524288 bytes over 10000 wrong keys leave about 52 bytes a key, too little for a nested call
  // each time.
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  pthread_t thread;
  // Captures nothing, so that it converts to the plain function pointer pthread_create takes; the
  // state comes in through the argument.
  auto body = [](void* argument) -> void* {
    auto* r = static_cast<Run*>(argument);
    r->wants_new = WantsNewConfig(r->test.console, *r->files);
    r->ended = true;
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, body, &run), 0);
  // Has to come before run is read, and before it goes out of scope, since the thread writes to
  // it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(run.ended);
  EXPECT_FALSE(run.wants_new);
}

}  // namespace
}  // namespace qav
