/*
 * Checks the DOS rules for reading text and the promises of writing it, using real files,
 * /dev/full and a captured standard output. The reader tests feed exact bytes and compare the
 * lines, how each one ended and what comes after the data. The writer tests look at what has
 * reached the disk at a given moment: nothing under the final name before Close, and the whole new
 * text after it. Several sizes are chosen around the 128-byte buffer and the 255-character line
 * limit, so a change to either constant means working them out again.
 */
#include "files/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/run_time_error.h"
#include "testing/test_support.h"

namespace qav {
namespace {

TEST(TextReader, ReadsLinesTheDosWay) {
  const std::string x255(255, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // read in turn; reads past them must give ""
  };
  // The sizes matter in the long rows. 127 letters and a CR fill the first 128-byte load exactly,
  // so the LF arrives with the second load and must still be taken as part of the line end. With
  // 280 letters, byte 26 comes after the cut at 255 and must end the data even though the
  // characters around it are being skipped.
  const Case kCases[] = {
      {"CR ends a line", "AB\rCD\r", {"AB", "CD"}},
      {"LF right after CR belongs to it", "AB\r\nCD\r\n", {"AB", "CD"}},
      {"CR CR LF is an empty line", "A\r\r\nB", {"A", "", "B"}},
      {"LF alone is no line end", "AB\nCD\n", {"AB\nCD\n"}},
      {"LF before CR is a character", "A\n\rB", {"A\n", "B"}},
      {"last line without CR", "AB\r\nCD", {"AB", "CD"}},
      {"byte 26 ends the data",
       "AB\r\n\x1A"
       "CD\r\n",
       {"AB"}},
      {"byte 26 mid-line",
       "AB\x1A"
       "CD\r\nEF\r\n",
       {"AB"}},
      {"300 characters cut to 255, next line read",
       std::string(300, 'x') + "\r\nNEXT\r\n",
       {x255, "NEXT"}},
      {"255 characters kept whole", x255 + "\r\nB", {x255, "B"}},
      {"byte 26 in the skipped tail",
       std::string(280, 'x') + "\x1A"
                               "\r\nB",
       {x255}},
      {"CR LF split over two buffer loads",
       std::string(127, 'a') + "\r\nB",
       {std::string(127, 'a'), "B"}},
      {"line across buffer loads", std::string(200, 'a') + "\r\nB", {std::string(200, 'a'), "B"}},
      {"empty file", "", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteFileBytes("QAV.CFG", c.bytes);
    TextReader reader(HostFiles());
    reader.Open("QAV.CFG");
    for (const std::string& line : c.lines) EXPECT_EQ(reader.ReadLine(), line);
    // Reading on after the end is allowed and repeatable: it gives an empty line each time, never
    // an error.
    for (int past = 0; past < 3; ++past) EXPECT_EQ(reader.ReadLine(), "");
    reader.Close();
  }
}

// How each line ended, and whether an LF stood without its CR: what tells a text the DOS way
// reads as the writer meant from one it misreads.
TEST(TextReader, TellsHowLinesEnded) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<bool> ended;  // of the lines read in turn
    bool lone_line_feed;
  };
  // The count of flags is the count of reads. "AB\rCD\r" has three because the read after the last
  // CR finds no data and so reports false. In "AB\nCD\n" the first read swallows the whole file as
  // one line that no CR ended.
  const Case kCases[] = {
      {"CR LF lines, the last without one", "AB\r\nCD", {true, false}, false},
      {"CR alone", "AB\rCD\r", {true, true, false}, false},
      {"LF alone", "AB\nCD\n", {false, false}, true},
      {"an LF before its CR", "A\n\rB\r\n", {true, true}, true},
      {"an LF in the skipped tail", std::string(300, 'x') + "\n\r\n", {true}, true},
      {"byte 26 ends the line", "AB\x1A\r\n", {false}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    WriteFileBytes("QAV.CFG", c.bytes);
    // Declared before the reader, so the reader built on it is destroyed first.
    std::unique_ptr<FileSystem> files = HostFilesUnder(DriveMap::FromEnvironment());
    TextReader reader(*files);
    reader.Open("QAV.CFG");
    for (bool ended : c.ended) {
      reader.ReadLine();
      EXPECT_EQ(reader.line_ended(), ended);
    }
    // The flag is gathered over all lines since Open, unlike line_ended, which is set anew by each
    // ReadLine. It is therefore checked once, after the loop.
    EXPECT_EQ(reader.lone_line_feed_read(), c.lone_line_feed);
    EXPECT_EQ(reader.path(), (std::filesystem::current_path() / "QAV.CFG").string());
    reader.Close();
  }
}

TEST(TextReader, OpensReadOnlyAndReportsFailures) {
  ScopedTempDir dir;
  WriteFileBytes("QAV.CFG", "PCB\r\n");
  MakeReadOnly("QAV.CFG");  // reading needs no write permission
  TextReader reader(HostFiles());
  reader.Open("QAV.CFG");
  EXPECT_EQ(reader.ReadLine(), "PCB");
  reader.Close();
  // ReadLine asks for an open file before it looks at its buffer, so a closed reader gives 103 and
  // not an empty line.
  EXPECT_EQ(FailureCodeOf([&] { reader.ReadLine(); }), kFileNotOpen);
  EXPECT_EQ(FailureCodeOf([&] { reader.Close(); }), kFileNotOpen);
  EXPECT_EQ(FailureCodeOf([&] { reader.Open("MISSING.CFG"); }), kFileNotFound);
}

// Listing the directory takes a descriptor of its own, which is counted too. It adds the same to
// each call, so the results are good for comparing with one another, not as exact totals.
int OpenHandles() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

TEST(TextFiles, OpeningAgainLeavesNoHandleBehind) {
  ScopedTempDir dir;
  WriteFileBytes("A.CFG", "A\r\n");
  WriteFileBytes("B.CFG", "B\r\n");
  TextReader reader(HostFiles());
  // A walk holds its start on to the next: counted from the second walk in this directory on.
  reader.Open("A.CFG");
  reader.Close();
  const int before = OpenHandles();
  reader.Open("A.CFG");
  const int reading = OpenHandles();
  EXPECT_GT(reading, before);
  reader.Open("B.CFG");
  EXPECT_EQ(reader.ReadLine(), "B");
  // Opening B.CFG must have closed A.CFG, or the count would be one higher.
  EXPECT_EQ(OpenHandles(), reading);
  TextWriter writer(HostFiles());
  writer.Create("C.BBS");
  const int writing = OpenHandles();
  writer.Write("kept");
  writer.Create("D.BBS");  // the first file is finished first, as on a close
  EXPECT_EQ(OpenHandles(), writing);
  // "kept" was only in the buffer when Create was called again. Create closes the open writer
  // first, which flushes it and puts C.BBS in place.
  EXPECT_EQ(ReadFileBytes("C.BBS"), "kept");
  writer.Close();
  reader.Close();
  EXPECT_EQ(OpenHandles(), before);
}

TEST(TextWriter, LinesEndInCrLfAndNoByte26) {
  ScopedTempDir dir;
  TextWriter writer(HostFiles());
  writer.Create("BULL.BBS");
  writer.Write("A");
  writer.WriteLine("B");
  writer.WriteLine();
  writer.Close();
  EXPECT_EQ(ReadFileBytes("BULL.BBS"), "AB\r\n\r\n");
}

TEST(TextWriter, RunEndingEarlyKeepsTheOldFileAndLosesTheUnflushedBuffer) {
  struct Case {
    std::size_t written;
    std::size_t sent;
  };
  // The buffer goes out when a byte arrives and finds it full. So 128 bytes send nothing, the
  // 129th sends the first 128, and 257 bytes cause two flushes, 256 in all, with one byte lost.
  const Case kCases[] = {{100, 0}, {128, 0}, {129, 128}, {200, 128}, {257, 256}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.written);
    ScopedTempDir dir;
    WriteFileBytes("BULL.BBS", "yesterday's bulletin");
    // The capture file lies in the same directory, which is why out.txt appears in the list of
    // names below.
    CapturedStdout out(dir.path() / "out.txt");
    {
      TextWriter file(HostFiles());
      TextWriter standard_output(HostFiles());
      file.Create("BULL.BBS");
      standard_output.Create("");
      file.Write(std::string(c.written, 'x'));
      standard_output.Write(std::string(c.written, 'x'));
    }  // no Close: as when a run-time error ends the run
    EXPECT_EQ(out.Take().size(), c.sent);
    EXPECT_EQ(ReadFileBytes("BULL.BBS"), "yesterday's bulletin");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // The unfinished new file must not be left behind under some other name either.
    EXPECT_EQ(names, (std::vector<std::string>{"BULL.BBS", "out.txt"}));
  }
}

TEST(TextWriter, CloseReplacesTheFileAndCreateReportsFailures) {
  ScopedTempDir dir;
  WriteFileBytes("BULL.BBS", "old content that is longer");
  TextWriter writer(HostFiles());
  writer.Create("BULL.BBS");
  // Shorter than the old text on purpose: had the file been overwritten in place, the tail of the
  // old content would still follow.
  writer.WriteLine("new");
  writer.Close();
  EXPECT_EQ(ReadFileBytes("BULL.BBS"), "new\r\n");

  MakeReadOnly("BULL.BBS");
  EXPECT_EQ(FailureCodeOf([&] { writer.Create("BULL.BBS"); }), kAccessDenied);
  EXPECT_EQ(FailureCodeOf([&] { writer.Create("NODIR/BULL.BBS"); }), kPathNotFound);
  // A failed Create leaves the writer closed, so the next Write gives 103 instead of collecting
  // text that has nowhere to go.
  EXPECT_EQ(FailureCodeOf([&] { writer.Write("x"); }), kFileNotOpen);
}

TEST(TextWriter, FullDiskFailsAtTheFlush) {
  TextWriter writer(HostFiles());
  writer.Create("/dev/full");
  writer.Write(std::string(128, 'x'));  // still in the buffer
  // The 129th byte forces the flush, and only then does the device report that it is full. An
  // error can thus surface in a later Write than the one that supplied the data.
  EXPECT_EQ(FailureCodeOf([&] { writer.Write("y"); }), kDiskWriteError);

  TextWriter closing(HostFiles());
  closing.Create("/dev/full");
  closing.WriteLine("short");
  // Text that never fills the buffer meets the full disk only here, so a caller that skips Close
  // would not learn of the failure.
  EXPECT_EQ(FailureCodeOf([&] { closing.Close(); }), kDiskWriteError);
}

TEST(TextWriter, EmptyNameWritesToStandardOutput) {
  ScopedTempDir dir;
  CapturedStdout captured(dir.path() / "out.txt");
  TextWriter writer(HostFiles());
  writer.Create("");
  writer.WriteLine("ESC[0m");
  // With the 8 bytes before it this makes 208: 128 go out during this call and the other 80 on
  // Close.
  writer.Write(std::string(200, 'z'));
  writer.Close();
  EXPECT_EQ(captured.Take(), "ESC[0m\r\n" + std::string(200, 'z'));
}

}  // namespace
}  // namespace qav
