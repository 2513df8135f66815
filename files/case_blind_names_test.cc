#include "files/case_blind_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "files/path_walk.h"
#include "files/unique_fd.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// Another program changes the directory: its time moves, even within one tick of the clock.
void ChangedElsewhere(const std::function<void()>& change) {
  change();
  const timespec long_ago[2] = {{946684800, 0}, {946684800, 0}};
  utimensat(AT_FDCWD, ".", long_ago, 0);
}

// The name a walk of `path` finds for its last step, with every step before it.
std::string FoundBy(CaseBlindNames& names, const std::string& path) {
  PathWalk walk(geteuid(), &names);
  Place place;
  EXPECT_FALSE(walk.ToLast(path, &place));
  return place.path;
}

// The night looks for TEMP.DAT sixteen times and more in a QAV directory that may hold thousands
// of other files: each directory is read once, and the run's own new, renamed and removed names
// are kept in its listing.
TEST(CaseBlindNames, ReadsEachDirectoryOnceAndKeepsItTrue) {
  ScopedTempDir dir;
  WriteFileBytes("forsale.dat", "");
  fs::create_directory("wc30");
  WriteFileBytes("wc30/bull.scr", "");
  CaseBlindNames names;
  UniqueFd here(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  const int cwd = here.get();
  struct Step {
    const char* name;
    std::function<void()> change;  // what happens before the look-up
    const char* path;
    const char* found;
    int reads;  // the directories read so far
  };
  const Step kSteps[] = {
      {"a name there in lower case", [] {}, "FORSALE.DAT", "forsale.dat", 1},
      {"the exact name first",
       [&] {
         WriteFileBytes("FORSALE.DAT", "");
         names.Added(cwd, "FORSALE.DAT");
       },
       "FORSALE.DAT", "FORSALE.DAT", 1},
      {"a name not there", [] {}, "TEMP.DAT", "TEMP.DAT", 1},
      {"a name not there, again", [] {}, "TEMP.DAT", "TEMP.DAT", 1},
      {"the run's own new file",
       [&] {
         WriteFileBytes("temp.dat", "");
         names.Added(cwd, "temp.dat");
       },
       "TEMP.DAT", "temp.dat", 1},
      {"the run's own rename",
       [&] {
         std::rename("temp.dat", "wanted.dat");
         names.Renamed(cwd, "temp.dat", "wanted.dat");
       },
       "WANTED.DAT", "wanted.dat", 1},
      {"the renamed file's old name", [] {}, "TEMP.DAT", "TEMP.DAT", 1},
      {"the run's own removal",
       [&] {
         fs::remove("forsale.dat");
         names.Removed(cwd, "forsale.dat");
       },
       "Forsale.dat", "FORSALE.DAT", 1},
      {"a file another program made",
       [] { ChangedElsewhere([] { WriteFileBytes("pets.dat", ""); }); }, "PETS.DAT", "pets.dat", 2},
      {"a file another program removed", [] { ChangedElsewhere([] { fs::remove("pets.dat"); }); },
       "PETS.DAT", "PETS.DAT", 3},
      {"a directory of its own", [] {}, "WC30/BULL.SCR", "wc30/bull.scr", 4},
      {"that directory again", [] {}, "WC30/BULL.BBS", "wc30/BULL.BBS", 4},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_EQ(FoundBy(names, step.path), step.found);
    EXPECT_EQ(names.reads(), step.reads);
  }
}

}  // namespace
}  // namespace qav
