#ifndef QAV_MAINT_NIGHT_TEST_FIXTURE_H_
#define QAV_MAINT_NIGHT_TEST_FIXTURE_H_

// Ad files, the ad file a night is working on and a console that watches the status screen, for
// the tests of the nightly run.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "data/category.h"
#include "data/records.h"
#include "files/file_system.h"
#include "testing/ad_records.h"
#include "testing/console_fakes.h"
#include "testing/faulty_file_system.h"
#include "testing/test_support.h"

namespace qav::test {

/// An ad with door bytes that differ from ad to ad (seeded) and the given DaysLeft.
inline AdRecord MakeAd(std::int16_t days, std::uint32_t seed) {
  AdRecord ad;
  std::mt19937 random(seed);
  for (auto& byte : ad.bytes) byte = static_cast<std::uint8_t>(random());
  ad.SetDaysLeft(days);
  return ad;
}

/// Writes all sixteen ad files empty.
inline void WriteEmptyAdFiles() {
  for (const Category& category : kCategoryTable) WriteFileBytes(category.AdFileName, "");
}

/// The ad file the night is working on as far as `files` saw it: the ad file it opened last
/// (STATS.DAT and the night record aside); empty before the first.
inline std::string AdFileWorkedOn(const FaultyFileSystem& files) {
  const std::vector<std::string>& trace = files.trace();
  for (auto at = trace.rbegin(); at != trace.rend(); ++at) {
    if (!at->starts_with("Open ")) continue;
    for (const Category& category : kCategoryTable) {
      if (at->substr(5) == category.AdFileName) return at->substr(5);
    }
  }
  return "";
}

/// Watches the two lines of the status screen: every text put on the status line and on the
/// file line, in order (the blanking between them is not a text), and the screen as it stood
/// when the pass finished.
class StatusRecorder final : public Presenter {
 public:
  std::vector<std::string> status_texts;
  std::vector<std::string> file_texts;
  std::optional<Screen> finished_screen;

  bool Attach(ScreenSource& source) override {
    source_ = &source;
    return false;  // it reads on the program's thread
  }
  void Detach() override { source_ = nullptr; }
  // Looks at every change, so every text a status line ever holds is in the model.
  void Changed() override {
    source_->ReadScreen([this](const Screen& screen) {
      Watch(screen, 10, &status_, &status_texts);
      Watch(screen, 15, &file_, &file_texts);
      if (!file_texts.empty() && file_texts.back() == "None..." && !finished_screen)
        finished_screen = screen;
    });
  }

 private:
  ScreenSource* source_ = nullptr;
  static void Watch(const Screen& screen, int row, std::string* last,
                    std::vector<std::string>* texts) {
    std::string text = screen.Text(25, row, 33);
    text.erase(text.find_last_not_of(' ') + 1);
    if (text != *last && !text.empty()) texts->push_back(text);
    *last = text;
  }
  std::string status_;
  std::string file_;
};

/// A console over the fakes whose presenter is a StatusRecorder (`test.presenter`).
using StatusConsole = RecordedConsole<StatusRecorder>;

}  // namespace qav::test

#endif  // QAV_MAINT_NIGHT_TEST_FIXTURE_H_
