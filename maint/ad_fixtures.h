#ifndef QAV_MAINT_AD_FIXTURES_H_
#define QAV_MAINT_AD_FIXTURES_H_

// Ad files, STATS.DAT and a file system with faults to order, for the tests of the nightly run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/stop_request.h"
#include "data/category.h"
#include "data/records.h"
#include "files/file_system.h"
#include "testing/ad_records.h"
#include "testing/console_fakes.h"
#include "testing/forwarding_file_system.h"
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

/// The host's files, with a fault to order: `write_fault` sees each write (name of the file the
/// handle was opened under, offset, size) and returns a DOS code to fail it with, or 0; `before`
/// sees each read and sync ("Read", "Sync" and the file's name) before it is made, and may change
/// the files meanwhile, as the door would.
class FaultyFiles final : public ForwardingFileSystem {
 public:
  std::function<DosError(std::string_view file, std::uint64_t offset, std::size_t size)>
      write_fault;
  std::function<DosError(std::string_view from, std::string_view to)> replace_fault;
  std::function<DosError(std::string_view name)> create_fault;
  std::function<void(std::string_view operation, std::string_view file)> before;
  /// The ad file being worked on: the file Open last opened, STATS.DAT aside.
  std::string ad_file;

  DosError Open(std::string_view name, Access access, int* handle) override {
    DosError code = ForwardingFileSystem::Open(name, access, handle);
    if (code == kOk) Remember(*handle, name);
    if (code == kOk && name != "STATS.DAT") ad_file = name;
    return code;
  }
  DosError CreateAfresh(std::string_view name, int like, int* handle) override {
    if (create_fault) {
      if (DosError code = create_fault(name)) return code;
    }
    DosError code = ForwardingFileSystem::CreateAfresh(name, like, handle);
    if (code == kOk) Remember(*handle, name);
    return code;
  }
  DosError Read(int handle, std::uint64_t offset, void* buffer, std::size_t size,
                std::size_t* got) override {
    if (before) before("Read", NameOf(handle));
    return ForwardingFileSystem::Read(handle, offset, buffer, size, got);
  }
  DosError Sync(int handle) override {
    if (before) before("Sync", NameOf(handle));
    return ForwardingFileSystem::Sync(handle);
  }
  DosError Write(int handle, std::uint64_t offset, const void* data, std::size_t size) override {
    if (write_fault) {
      if (DosError code = write_fault(NameOf(handle), offset, size)) return code;
    }
    return ForwardingFileSystem::Write(handle, offset, data, size);
  }
  DosError Replace(std::string_view from, std::string_view to) override {
    if (replace_fault) {
      if (DosError code = replace_fault(from, to)) return code;
    }
    return ForwardingFileSystem::Replace(from, to);
  }

 private:
  void Remember(int handle, std::string_view name) {
    if (names_.size() <= static_cast<std::size_t>(handle)) names_.resize(handle + 1);
    names_[static_cast<std::size_t>(handle)] = std::string(name);
  }
  std::string_view NameOf(int handle) const {
    auto at = static_cast<std::size_t>(handle);
    return at < names_.size() ? std::string_view(names_[at]) : std::string_view();
  }

  std::vector<std::string> names_;
};

/// Watches the two lines of the status screen: every text put on the status line and on the
/// file line, in order (the blanking between them is not a text), and the screen as it stood
/// when the pass finished.
class StatusRecorder final : public Presenter {
 public:
  std::vector<std::string> status_texts;
  std::vector<std::string> file_texts;
  std::optional<Screen> finished_screen;

  void Changed(const Screen& screen) override {
    Watch(screen, 10, &status_, &status_texts);
    Watch(screen, 15, &file_, &file_texts);
    if (!file_texts.empty() && file_texts.back() == "None..." && !finished_screen)
      finished_screen = screen;
  }

 private:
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

/// A console over the fakes whose presenter is a StatusRecorder.
struct RecordingConsole {
  EventLog log;
  StatusRecorder recorder;
  FakeKeyboard keyboard{&log};
  FakeClock clock{&log};
  FakeSpeaker speaker{&log};
  Console console{recorder, keyboard, clock, speaker};

  RecordingConsole() { ResetStopRequests(); }
  const Screen& screen() const { return console.screen(); }
};

}  // namespace qav::test

#endif  // QAV_MAINT_AD_FIXTURES_H_
