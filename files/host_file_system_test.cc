#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "files/case_blind_names.h"
#include "files/file.h"
#include "files/file_system.h"
#include "files/host_file_handle.h"
#include "files/record_file.h"
#include "files/run_time_error.h"
#include "files/text_file.h"
#include "testing/test_support.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

int Entries() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++count;
  return count;
}

class HostFilesTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  FileSystem& files_ = HostFiles();
};

TEST_F(HostFilesTest, LowerCaseFileStandsInForTheUpperCaseName) {
  WriteFileBytes("forsale.dat", std::string(2 * AdSizedRecord::kSize, 'a'));
  RecordFile file(files_, AdSizedRecord::kSize);
  file.Open("FORSALE.DAT");
  EXPECT_EQ(file.Count(), 2u);
  file.Close();
  EXPECT_EQ(files_.Probe("FORSALE.DAT"), FileKind::kFile);

  TextWriter writer(files_);
  writer.Create("FORSALE.DAT");  // replaces the file that is there rather than making a second
  writer.Close();
  EXPECT_EQ(Entries(), 1);
  EXPECT_EQ(fs::file_size("forsale.dat"), 0u);

  std::unique_ptr<FileHandle> handle;
  EXPECT_EQ(files_.CreateNew("FORSALE.DAT", &handle).code, kAccessDenied);
  fs::remove("forsale.dat");
  EXPECT_EQ(Entries(), 0);
  EXPECT_EQ(files_.Probe("FORSALE.DAT"), FileKind::kNone);
}

TEST_F(HostFilesTest, DirectoriesAreFoundWhateverTheirCase) {
  fs::create_directories("wc30/bull");
  WriteFileBytes("wc30/bull/bull99.scr", "old");
  TextWriter writer(files_);
  writer.Create("WC30\\BULL\\BULL99.SCR");
  writer.Write("new");
  writer.Close();
  EXPECT_EQ(ReadFileBytes("wc30/bull/bull99.scr"), "new");
  // A new file in a directory found ignoring case takes its name as written.
  writer.Create("WC30/BULL/BULL99.BBS");
  writer.Close();
  EXPECT_TRUE(fs::exists("wc30/bull/BULL99.BBS"));
  std::unique_ptr<FileHandle> handle;
  EXPECT_EQ(files_.Open("WC30/NONE/X.DAT", Access::kReadOnly, &handle).code, kPathNotFound);
}

TEST_F(HostFilesTest, NewFileTakesTheNameAsWritten) {
  File file(files_);
  ASSERT_TRUE(file.TryCreateNew("STATS.DAT").ok());
  file.Close();
  EXPECT_TRUE(fs::exists("STATS.DAT"));
  EXPECT_FALSE(fs::exists("stats.dat"));
}

// The set-up's one look at each data file: a file there in any case is opened and kept whole,
// and only a name that nothing stands under is made; a link that leads nowhere is no such name.
TEST_F(HostFilesTest, OpenOrCreateNewMakesOnlyAMissingFile) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    DosError code;
    bool creating;
    const char* entry;  // what stands in the directory afterwards
    const char* bytes;  // and what it holds
  };
  const Case kCases[] = {
      {"nothing there", [] {}, kOk, true, "FORSALE.DAT", ""},
      {"the file there", [] { WriteFileBytes("FORSALE.DAT", "ads"); }, kOk, false, "FORSALE.DAT",
       "ads"},
      {"a lower-case file there", [] { WriteFileBytes("forsale.dat", "ads"); }, kOk, false,
       "forsale.dat", "ads"},
      {"a read-only file there",
       [] {
         WriteFileBytes("FORSALE.DAT", "ads");
         fs::permissions("FORSALE.DAT", fs::perms::owner_read);
       },
       kAccessDenied, false, "FORSALE.DAT", "ads"},
      {"a link to nothing", [] { fs::create_symlink("gone.dat", "FORSALE.DAT"); }, kAccessDenied,
       true, "FORSALE.DAT", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    c.arrange();
    std::unique_ptr<FileHandle> handle;
    bool creating = !c.creating;
    FileStatus status =
        files_.OpenOrCreateNew("FORSALE.DAT", Access::kReadWrite, &handle, &creating);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(creating, c.creating);
    if (status.ok()) {
      EXPECT_TRUE(handle->Close().ok());
    }
    EXPECT_EQ(Entries(), 1);
    EXPECT_TRUE(fs::is_symlink(c.entry) || fs::exists(c.entry));
    if (c.bytes != nullptr) {
      EXPECT_EQ(ReadFileBytes(c.entry), c.bytes);
    }
    EXPECT_FALSE(fs::exists("gone.dat"));
  }
}

TEST_F(HostFilesTest, ExactNameWinsOverACaseMatch) {
  WriteFileBytes("qav.cfg", "lower");
  WriteFileBytes("QAV.CFG", "upper");
  std::unique_ptr<FileHandle> handle;
  ASSERT_TRUE(files_.Open("QAV.CFG", Access::kReadOnly, &handle).ok());
  char text[5];
  std::size_t got = 0;
  EXPECT_TRUE(handle->Read(0, text, sizeof text, &got).ok());
  EXPECT_EQ(std::string(text, got), "upper");
  EXPECT_TRUE(handle->Close().ok());
}

// What stands at the end of the links: qavcfg's search finds a QAV.CFG that a link of the
// sysop's leads to.
TEST_F(HostFilesTest, ProbeTellsFilesFromDirectoriesAndTheRest) {
  WriteFileBytes("QAV.CFG", "");
  fs::create_directory("BULL");
  fs::create_directory("ETC");
  fs::create_symlink("../QAV.CFG", "ETC/QAV.CFG");
  fs::create_symlink("BULL", "TEXT");
  fs::create_symlink("NONE.CFG", "GONE.CFG");
  fs::create_symlink("LOOP.CFG", "LOOP.CFG");
  struct Case {
    const char* name;
    FileKind kind;
  };
  const Case kCases[] = {{"QAV.CFG", FileKind::kFile},     {"qav.cfg", FileKind::kFile},
                         {"BULL", FileKind::kDirectory},   {"/dev/null", FileKind::kOther},
                         {"NONE.CFG", FileKind::kNone},    {"NODIR/QAV.CFG", FileKind::kNone},
                         {"Q:\\QAV.CFG", FileKind::kNone}, {"", FileKind::kNone},
                         {"ETC/QAV.CFG", FileKind::kFile}, {"TEXT", FileKind::kDirectory},
                         {"GONE.CFG", FileKind::kNone},    {"LOOP.CFG", FileKind::kNone}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files_.Probe(c.name), c.kind);
  }
}

// The night's work file is made where nothing stands: whatever was under its name goes (a link
// itself, never what it points to), and it takes the old file's owner and mode through the
// handles.
// The second name of a file the night replaces is the very file, whatever stood under that
// name before (a night cut short left its own, a link planted there) removed, never followed;
// taking it away leaves the file.
TEST_F(HostFilesTest, ASecondNameIsTheFileItselfWhateverStoodThere) {
  WriteFileBytes("FORSALE.DAT", "old");
  WriteFileBytes("target", "kept");
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case kCases[] = {
      {"nothing there", [] {}},
      {"a stale file", [] { WriteFileBytes(".qav.old.FORSALE.DAT", "stale"); }},
      {"a link to a file", [] { fs::create_symlink("target", ".qav.old.FORSALE.DAT"); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.plant();
    File old_file(files_);
    old_file.Open("FORSALE.DAT", Access::kReadOnly);
    ASSERT_TRUE(old_file.KeepAs(".qav.old.FORSALE.DAT"));
    struct stat kept, file;
    ASSERT_EQ(lstat(".qav.old.FORSALE.DAT", &kept), 0);
    ASSERT_EQ(stat("FORSALE.DAT", &file), 0);
    EXPECT_EQ(kept.st_ino, file.st_ino);
    EXPECT_EQ(ReadFileBytes("target"), "kept");
    // Taken away again, and once more when it is gone already: the file itself stays.
    old_file.ForgetSecondName(".qav.old.FORSALE.DAT");
    old_file.ForgetSecondName(".qav.old.FORSALE.DAT");
    EXPECT_FALSE(fs::exists(fs::symlink_status(".qav.old.FORSALE.DAT")));
    EXPECT_EQ(ReadFileBytes("FORSALE.DAT"), "old");
  }
}

TEST_F(HostFilesTest, WorkFileRemovesWhatStoodThereAndTakesOwnerAndMode) {
  WriteFileBytes("FORSALE.DAT", "old");
  chmod("FORSALE.DAT", 0640);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown("FORSALE.DAT", 4321, 4322), 0);  // the BBS's user, say
  }
  RecordFile old_file(files_, 1);
  old_file.Open("FORSALE.DAT");
  WriteFileBytes("target", "kept");
  chmod("target", 0600);
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case kCases[] = {
      {"nothing there", [] {}},
      {"a stale file", [] { WriteFileBytes("TEMP.DAT", "stale"), MakeReadOnly("TEMP.DAT"); }},
      {"a link to a file", [] { fs::create_symlink("target", "TEMP.DAT"); }},
      {"a link to nowhere", [] { fs::create_symlink("nowhere", "TEMP.DAT"); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.plant();
    {
      RecordFile new_file(files_, 1);
      new_file.CreateReplacement(old_file, "TEMP.DAT");
      struct stat st;
      ASSERT_EQ(lstat("TEMP.DAT", &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_size, 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
      }
    }  // let go unplaced: the work file goes, the old file stands
    EXPECT_EQ(Entries(), 2);
    EXPECT_EQ(ReadFileBytes("FORSALE.DAT"), "old");
    EXPECT_EQ(ReadFileBytes("target"), "kept");
    struct stat st;
    ASSERT_EQ(stat("target", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(fs::exists("nowhere"));
  }
  // The work file is the suite's own, made and found by its name alone: a file under another
  // case of it is no work file, and the night reads no listing of a crowded directory for it.
  WriteFileBytes("temp.dat", "someone's");
  const int reads_before = HostCaseBlindNames().reads();
  {
    RecordFile new_file(files_, 1);
    new_file.CreateReplacement(old_file, "TEMP.DAT");
    EXPECT_TRUE(fs::exists("TEMP.DAT"));
    EXPECT_EQ(HostCaseBlindNames().reads(), reads_before);
  }
  EXPECT_EQ(ReadFileBytes("temp.dat"), "someone's");
  fs::remove("temp.dat");
  fs::create_directory("TEMP.DAT");
  RecordFile new_file(files_, 1);
  EXPECT_EQ(FailureCodeOf([&] { new_file.CreateReplacement(old_file, "TEMP.DAT"); }),
            kAccessDenied);
}

// Whatever stops a new file from taking its name, it goes and the old file stands: the night's
// work file at its rename, a text file's at its close.
TEST_F(HostFilesTest, NewFileWhoseRenameFailsIsRemoved) {
  struct Case {
    const char* name;
    std::function<int()> replace;  // makes the new file, takes the old name away, puts it in place
  };
  auto block_the_name = [] {
    fs::remove("FORSALE.DAT");
    fs::create_directory("FORSALE.DAT");
    WriteFileBytes("FORSALE.DAT/x", "");  // a directory in the way, not even empty
  };
  const Case kCases[] = {
      {"the night's work file",
       [&] {
         RecordFile old_file(files_, 1);
         old_file.Open("FORSALE.DAT");
         RecordFile temp(files_, 1);
         temp.CreateReplacement(old_file, "TEMP.DAT");
         block_the_name();
         return FailureCodeOf([&] { temp.PutInPlace(); });
       }},
      {"a text file",
       [&] {
         TextWriter writer(files_);
         writer.Create("FORSALE.DAT");
         writer.Write("new");
         block_the_name();
         return FailureCodeOf([&] { writer.Close(); });
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteFileBytes("FORSALE.DAT", "old");
    EXPECT_EQ(c.replace(), kAccessDenied);
    EXPECT_EQ(Entries(), 1) << "the new file was left beside the old name";
  }
}

// A regular file is opened without blocking (a lease elsewhere must not hold the open); a file
// system in user space may pass the flag on, so the handle blocks again before it reads or
// writes, and a handle only measured keeps the flag it never uses.
TEST_F(HostFilesTest, RegularFileBlocksAgainBeforeItsFirstTransfer) {
  struct Case {
    const char* name;
    Access access;
    std::function<FileStatus(FileHandle&)> transfer;
  };
  char byte = 0;
  std::size_t got = 0;
  const Case kCases[] = {
      {"read", Access::kReadOnly, [&](FileHandle& f) { return f.Read(0, &byte, 1, &got); }},
      {"write", Access::kReadWrite, [&](FileHandle& f) { return f.Write(1, "b", 1); }},
      {"append", Access::kReadWrite, [&](FileHandle& f) { return f.Append("c", 1); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes("STATS.DAT", "a");
    std::unique_ptr<FileHandle> handle;
    ASSERT_TRUE(files_.Open("STATS.DAT", c.access, &handle).ok());
    const int fd = dynamic_cast<HostFileHandle&>(*handle).fd();
    std::uint64_t size = 0;
    ASSERT_TRUE(handle->Size(&size).ok());
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ASSERT_TRUE(c.transfer(*handle).ok());
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(handle->Close().ok());
  }
}

TEST_F(HostFilesTest, StandardOutputIsAStream) {
  std::unique_ptr<FileHandle> handle;
  ASSERT_TRUE(files_.OpenStandardOutput(&handle).ok());
  EXPECT_TRUE(handle->Sync().ok());
  EXPECT_TRUE(handle->PutInPlace().ok());
  EXPECT_TRUE(handle->Close().ok());
}

}  // namespace
}  // namespace qav
