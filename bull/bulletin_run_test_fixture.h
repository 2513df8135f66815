#ifndef QAV_BULL_BULLETIN_RUN_TEST_FIXTURE_H_
#define QAV_BULL_BULLETIN_RUN_TEST_FIXTURE_H_

// A QAV directory for qavbull's run tests: the sixteen empty ad files, an empty MESSAGES.DAT and
// a QAV.CFG naming C.ANS and M.BBS, with a test console to read the gauges from.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bull/bulletin_run.h"
#include "data/records.h"
#include "files/run_time_error.h"
#include "testing/console_fakes.h"
#include "testing/test_support.h"

namespace qav::bull_test {

namespace fs = std::filesystem;

inline const char* const kAdFiles[] = {"COMMLST.DAT",  "EVENTS.DAT",   "FREE.DAT",   "FORSALE.DAT",
                                       "PERSONAL.DAT", "HLPWANTD.DAT", "MISC.DAT",   "COMPUTER.DAT",
                                       "SERVICES.DAT", "L&F.DAT",      "GARAGE.DAT", "FORRENT.DAT",
                                       "WANTED.DAT",   "AUTO.DAT",     "FLEA.DAT",   "PETS.DAT"};

inline std::string Messages(std::string_view key, int count) {
  MessageRecord record;
  record.SetCategoryKey(key);
  std::string one(record.bytes.begin(), record.bytes.end());
  std::string all;
  for (int i = 0; i < count; ++i) all += one;
  return all;
}

class BulletinRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kAdFiles) WriteFileBytes(name, "");
    WriteFileBytes("MESSAGES.DAT", "");
    WriteConfig("C.ANS", "M.BBS");
  }

  static void WriteConfig(std::string_view color, std::string_view mono) {
    WriteFileBytes("QAV.CFG", "PCB\r\nC:\\PCB\\NODE1\\\r\nTHE BBS\r\nSYSOP\r\n19200\r\n" +
                                  std::string(color) + "\r\n" + std::string(mono) + "\r\n");
  }

  // The whole run; the DOS code it ended with, 0 after a complete run.
  int RunCreator(FileSystem& files = HostFiles()) {
    try {
      RunBulletinCreator(test_.console, files);
    } catch (const RunTimeError& error) {
      return error.code;
    }
    return 0;
  }

  // The two passes alone on the creator screen, so the gauges can be read where they stop.
  void RunPasses() {
    test_.console.ClearScreen();
    DrawCreatorScreen(test_.console);
    Gauge color = kColorGaugeStart;
    BulletinPaths paths = ReadBulletinPaths(test_.console, HostFiles(), color);
    RunBulletinPass(test_.console, HostFiles(), kColorPass, paths.ColorBulletinPath, color);
    Gauge mono = kMonoGaugeStart;
    RunBulletinPass(test_.console, HostFiles(), kMonoPass, paths.MonoBulletinPath, mono);
  }

  // The red cells of a gauge, counted from its first cell; checks the figure beside them.
  int Cells(int first_cell, int last_digit_column) const {
    int cells = 0;
    while (cells < 25 && test_.screen().At(first_cell + cells, 12).attribute == 0x04) ++cells;
    std::string figure = std::to_string(4 * cells);
    EXPECT_EQ(test_.screen().Text(last_digit_column - 2, 14, 3),
              std::string(3 - figure.size(), ' ') + figure);
    return cells;
  }
  int ColorCells() const { return Cells(11, 27); }
  int MonoCells() const { return Cells(44, 60); }

  bool CreatorScreenStands() const {
    return test_.screen().RowText(10).find("BULLETIN CREATOR!") != std::string::npos;
  }

  ScopedTempDir dir_;
  TestConsole test_;
};

}  // namespace qav::bull_test

#endif  // QAV_BULL_BULLETIN_RUN_TEST_FIXTURE_H_
