// How qavbull's run ends when a file fails it: the run-time error, the creator screen left
// standing with the gauges where they stopped, and what became of each bulletin.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bull/bulletin_run.h"
#include "bull/bulletin_run_test_fixture.h"
#include "bull/golden_bulletins_test_fixture.h"
#include "files/run_time_error.h"
#include "testing/faulty_file_system.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using bull_test::BulletinRun;
using bull_test::kAdFiles;

// A bulletin is there as the BBS had it, or not at all: a failed pass leaves no part of its
// new one.
enum class Left { kAbsent, kOld };

// The file name goes into the trace because both bulletins are checked here, and a failure would
// not otherwise say which one. Comparing the whole content also catches an old bulletin that was
// cut short or partly overwritten.
void ExpectLeft(const char* name, Left left) {
  SCOPED_TRACE(name);
  if (left == Left::kAbsent) {
    EXPECT_FALSE(fs::exists(name));
  } else {
    EXPECT_EQ(ReadFileBytes(name), "old bulletin");
  }
}

// Nothing but what the test put there: a failed pass takes its new file with it.
void ExpectNoStrayFiles() {
  // Directories are listed too, so a NODIR made on the way would fail here: a missing bulletin
  // directory is an error, not something to create.
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "C.ANS" || name == "M.BBS" || name == "QAV.CFG" || name == "BULL" ||
                name == "MESSAGES.DAT" || name.ends_with(".DAT"))
        << name;
  }
}

// Each case sets up one fault, runs the whole creator and compares the code, both gauges and both
// bulletins. The cell counts tell at which step the run stopped, so moving an AdvanceGauge call or
// a file operation changes them.
TEST_F(BulletinRun, FailuresLeaveTheScreenStanding) {
  struct Case {
    const char* name;
    const char* color;
    const char* mono;
    std::function<void()> setup;
    int code;
    int color_cells;
    int mono_cells;
    Left color_left;
    Left mono_left;
  };
  // The returned lambdas hold only the pointer, which is enough because the names passed in are
  // string literals.
  auto remove = [](const char* name) { return [name] { fs::remove(name); }; };
  auto read_only = [](const char* name) { return [name] { MakeReadOnly(name); }; };
  // The colour pass runs first, so when it fails the old M.BBS must still be there untouched.
  auto old_mono = [] { WriteFileBytes("M.BBS", "old bulletin"); };
  // Yesterday's two bulletins in place, then `setup`.
  auto with_old = [](std::function<void()> setup) {
    return [setup] {
      WriteFileBytes("C.ANS", "old bulletin");
      WriteFileBytes("M.BBS", "old bulletin");
      setup();
    };
  };
  // The colour gauge takes two steps for QAV.CFG and one at the start of its pass, so it stands at
  // 3 when MESSAGES.DAT is opened. The ad file of row p is opened at 6 + p: FLEA.DAT, row 15,
  // gives 21. The black-and-white gauge opens row 1 at 5 and, after the extra step that follows
  // it, row p at 5 + p: GARAGE.DAT, row 11, gives 16. A skipped colour pass leaves its gauge at 3.
  const Case kCases[] = {
      {"QAV.CFG missing", "C.ANS", "M.BBS", remove("QAV.CFG"), 2, 1, 0, Left::kAbsent,
       Left::kAbsent},
      {"MESSAGES.DAT missing", "C.ANS", "M.BBS", remove("MESSAGES.DAT"), 2, 3, 0, Left::kAbsent,
       Left::kAbsent},
      {"MESSAGES.DAT missing, colour skipped", "0", "M.BBS", remove("MESSAGES.DAT"), 2, 3, 1,
       Left::kAbsent, Left::kAbsent},
      {"MESSAGES.DAT read-only", "C.ANS", "M.BBS", read_only("MESSAGES.DAT"), 5, 3, 0,
       Left::kAbsent, Left::kAbsent},
      {"colour directory missing", "NODIR\\C.ANS", "M.BBS", old_mono, 3, 4, 0, Left::kAbsent,
       Left::kOld},
      {"black-and-white directory missing", "0", "NODIR/M.BBS", [] {}, 3, 3, 2, Left::kAbsent,
       Left::kAbsent},
      {"colour bulletin read-only", "C.ANS", "M.BBS",
       [] {
         // The old bulletin must exist before it can be made read-only. The run has to stop at the
         // create, with 4 cells, and not put a new file in its place.
         WriteFileBytes("C.ANS", "old bulletin");
         MakeReadOnly("C.ANS");
       },
       5, 4, 0, Left::kOld, Left::kAbsent},
      {"colour bulletin a directory", "BULL", "M.BBS", [] { fs::create_directory("BULL"); }, 5, 4,
       0, Left::kAbsent, Left::kAbsent},
      {"first ad file missing", "C.ANS", "M.BBS", with_old(remove("COMMLST.DAT")), 2, 7, 0,
       Left::kOld, Left::kOld},
      {"ad file of row 15 read-only", "C.ANS", "M.BBS", read_only("FLEA.DAT"), 5, 21, 0,
       Left::kAbsent, Left::kAbsent},
      {"last ad file missing", "C.ANS", "M.BBS", with_old(remove("PETS.DAT")), 2, 22, 0, Left::kOld,
       Left::kOld},
      {"first ad file missing, colour skipped", "0", "M.BBS", with_old(remove("COMMLST.DAT")), 2, 3,
       5, Left::kOld, Left::kOld},
      {"ad file of row 11 missing, colour skipped", "0", "M.BBS", remove("GARAGE.DAT"), 2, 3, 16,
       Left::kAbsent, Left::kAbsent},
      {"last ad file missing, colour skipped", "0", "M.BBS", with_old(remove("PETS.DAT")), 2, 3, 21,
       Left::kOld, Left::kOld},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    // The setup is repeated in the case's own directory, so that files one case removes or makes
    // read-only do not reach the next.
    SetUp();
    WriteConfig(c.color, c.mono);
    // This comes after WriteConfig because one case removes the QAV.CFG just written.
    c.setup();
    // Cleared so that the check for pauses below sees only this run's events.
    test_.log.clear();
    EXPECT_EQ(RunCreator(), c.code);
    EXPECT_TRUE(CreatorScreenStands());
    EXPECT_EQ(ColorCells(), c.color_cells);
    EXPECT_EQ(MonoCells(), c.mono_cells);
    // The one-second pause comes after both passes, so a pause here would mean the run went on
    // past the failure.
    EXPECT_TRUE(test_.Events("pause").empty());
    ExpectLeft("C.ANS", c.color_left);
    ExpectLeft("M.BBS", c.mono_left);
    ExpectNoStrayFiles();
  }
}

TEST_F(BulletinRun, FullDiskIsAWriteError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // /dev/full opens normally and refuses each write for lack of space, so the fault shows at a
  // write and not at the create, which would leave 4 cells.
  WriteConfig("/dev/full", "M.BBS");
  EXPECT_EQ(RunCreator(), kDiskWriteError);
  // The first 128 bytes go out while the title box is written.
  EXPECT_EQ(ColorCells(), 5);
  // The failed colour pass ends the run before the black-and-white pass takes its first step.
  EXPECT_EQ(MonoCells(), 0);
  EXPECT_FALSE(fs::exists("M.BBS"));
}

// The operations of one pass over 16 empty ad files, reads and writes left out.
std::vector<std::string> PassOperations(const std::string& bulletin) {
  // The messages are counted and their file closed before the bulletin is created, so a missing
  // MESSAGES.DAT cannot disturb an old bulletin.
  std::vector<std::string> operations = {"Open MESSAGES.DAT", "Size", "Close",
                                         "CreateReplacing " + bulletin};
  for (const char* name : kAdFiles) {
    operations.insert(operations.end(), {std::string("Open ") + name, "Size", "Close"});
  }
  // The bulletin stays open across the 16 ad files and is synced before it is closed.
  operations.insert(operations.end(), {"Sync " + bulletin, "Close"});
  return operations;
}

TEST_F(BulletinRun, OpensAndClosesFilesInTurn) {
  // Operations are numbered from 1, so 0 with kOk injects no fault and the object only records the
  // trace.
  FaultyFileSystem files(HostFiles(), 0, kOk);
  ASSERT_EQ(RunCreator(files), 0);
  std::vector<std::string> seen;
  for (const std::string& operation : files.trace()) {
    if (operation != "Read" && operation != "Write") seen.push_back(operation);
  }
  // QAV.CFG is read once for both passes. With 54 operations in each pass the whole list has 2 + 2
  // * 54 = 110 entries, and it must match in order.
  std::vector<std::string> expected = {"Open QAV.CFG", "Close"};
  for (const char* bulletin : {"C.ANS", "M.BBS"}) {
    std::vector<std::string> pass = PassOperations(bulletin);
    expected.insert(expected.end(), pass.begin(), pass.end());
  }
  EXPECT_EQ(seen, expected);
}

// A failure injected at one operation shows where each gauge step falls around it.
TEST_F(BulletinRun, GaugeStepsFallAroundTheFileOperations) {
  // This faultless run supplies the trace from which the fault positions are worked out. Each case
  // below starts from the same files, so the numbers hold there too.
  FaultyFileSystem probe(HostFiles(), 0, kOk);
  ASSERT_EQ(RunCreator(probe), 0);
  const std::vector<std::string> trace = probe.trace();
  // The number (from 1) of the operation `offset` places after the `nth` `anchor`.
  auto operation_number = [&](const std::string& anchor, int nth, int offset) {
    int seen = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
      // The index i counts from 0 and operations from 1, hence the + 1. An anchor at index 9 with
      // offset 2 gives operation 12.
      if (trace[i] == anchor && ++seen == nth) return static_cast<int>(i) + 1 + offset;
    }
    ADD_FAILURE() << anchor << " not found";
    return 0;
  };
  struct Case {
    const char* name;
    std::string anchor;
    int nth;
    int offset;
    int color_cells;
    int mono_cells;
  };
  // An nth of 2 picks the black-and-white pass, as the colour pass has already opened the same
  // file once. Offsets 1 and 2 from an ad file's Open are its Size and its Close. For PETS.DAT the
  // colour gauge moves from 22 to 23 between Open and Size, while the black-and-white one stays at
  // 21 until the count is done. The last Close of the run belongs to M.BBS, with one step still to
  // come.
  const Case kCases[] = {
      {"colour: first ad file opened", "Open COMMLST.DAT", 1, 0, 7, 0},
      {"colour: last ad file opened", "Open PETS.DAT", 1, 0, 22, 0},
      {"colour: last ad file measured", "Open PETS.DAT", 1, 1, 23, 0},
      {"colour: last ad file closed", "Open PETS.DAT", 1, 2, 23, 0},
      {"colour: bulletin closed", "Open PETS.DAT", 1, 3, 24, 0},
      {"b&w: messages opened", "Open MESSAGES.DAT", 2, 0, 25, 1},
      {"b&w: bulletin created", "CreateReplacing M.BBS", 1, 0, 25, 2},
      {"b&w: first ad file opened", "Open COMMLST.DAT", 2, 0, 25, 5},
      {"b&w: first ad file measured", "Open COMMLST.DAT", 2, 1, 25, 5},
      {"b&w: second ad file opened", "Open EVENTS.DAT", 2, 0, 25, 7},
      {"b&w: last ad file opened", "Open PETS.DAT", 2, 0, 25, 21},
      {"b&w: last ad file measured", "Open PETS.DAT", 2, 1, 25, 21},
      {"b&w: last ad file closed", "Open PETS.DAT", 2, 2, 25, 21},
      {"b&w: bulletin closed", "Close",
       static_cast<int>(std::count(trace.begin(), trace.end(), "Close")), 0, 25, 24},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    SetUp();
    FaultyFileSystem files(HostFiles(), operation_number(c.anchor, c.nth, c.offset),
                           kGeneralFailure);
    EXPECT_EQ(RunCreator(files), kGeneralFailure);
    EXPECT_EQ(ColorCells(), c.color_cells);
    EXPECT_EQ(MonoCells(), c.mono_cells);
  }
}

}  // namespace
}  // namespace qav
