#ifndef QAV_TESTS_CHECK_SITE_H_
#define QAV_TESTS_CHECK_SITE_H_

// A BBS machine in a directory, for qavcheck as root's cron runs it: the QAV directory and the
// bulletins' text directory of the BBS's user (qavbbs), and a directory that stands for "/" in
// qavcheck's look at cron and systemd, holding the cron.d line of the night. Clean as made: the
// door's files whole, LiveAdCount exact, last night's record, the bulletins' directory there.

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/category.h"
#include "data/records.h"
#include "night/night_record.h"
#include "testing/ad_records.h"
#include "testing/holding_process.h"
#include "testing/test_support.h"
#include "testing/test_users.h"
#include "tests/pty_harness.h"

namespace qav::test {

class CheckSite {
 public:
  static constexpr int kAdsPerFile = 3;
  static constexpr std::int64_t kDay = 24 * 3600;

  explicit CheckSite(const TestUsers& users) : users_(users) {
    base_ = std::filesystem::canonical(dir_.path());
    chmod(base_.c_str(), 0755);
    for (const std::filesystem::path& made : {Qav(), Text(), Root() / "etc/cron.d"})
      std::filesystem::create_directories(made);
    Give(Qav());
    Give(Text());
    for (const Category& category : kCategoryTable) WriteAds(category.AdFileName, kAdsPerFile, 5);
    WriteDoorFile("MESSAGES.DAT", std::string(2 * MessageRecord::kSize, '\0'));
    WriteDoorFile("STATS.DAT", StatsBytes(0, kCategoryCount * kAdsPerFile, 0));
    WriteConfig(Bulletin("QAVBULL.ANS"), Bulletin("QAVBULL.ASC"));
    WriteRecord([](NightRecord&) {});
    WriteCron(CronLine());
  }

  std::filesystem::path Qav() const { return base_ / "qav"; }
  std::filesystem::path Text() const { return base_ / "text"; }
  std::filesystem::path Root() const { return base_ / "root"; }
  const TestUsers& users() const { return users_; }
  std::string Bulletin(const std::string& name) const { return (Text() / name).string(); }

  void Give(const std::filesystem::path& path, const TestUser* to = nullptr) const {
    const TestUser& user = to != nullptr ? *to : users_.bbs;
    lchown(path.c_str(), user.uid, user.gid);
  }
  /// A file of the QAV directory, the BBS user's.
  void WriteDoorFile(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(Qav() / name, bytes);
    Give(Qav() / name);
  }
  void WriteAds(std::string_view name, int ads, std::int16_t days) const {
    std::vector<AdRecord> records(static_cast<std::size_t>(ads));
    for (AdRecord& ad : records) ad.SetDaysLeft(days);
    WriteDoorFile(std::string(name), AdBytes(records));
  }
  void WriteConfig(
      const std::string& color, const std::string& mono,
      const std::string& five = "GAP\r\n/srv/bbs/node1/\r\nTHE BBS\r\nSYSOP\r\n0\r\n") const {
    WriteDoorFile("QAV.CFG", five + color + "\r\n" + mono + "\r\n");
  }
  /// The night record: every ad file aged a day ago, then `state` over it; the BBS user's.
  void WriteRecord(const std::function<void(NightRecord&)>& state) const {
    NightRecord record;
    record.night = {Now() - kDay, 0};
    for (AdFileEntry& entry : record.files) entry.aged = record.night;
    state(record);
    const auto newer = EncodeSlot(record, 2), older = EncodeSlot(record, 1);
    WriteDoorFile(".qav.night", std::string(newer.begin(), newer.end()) +
                                    std::string(older.begin(), older.end()));
    chmod((Qav() / ".qav.night").c_str(), 0600);
  }
  std::string CronLine(const std::string& bulletin_env = "") const {
    return "15 4 * * *  qavbbs  cd " + Qav().string() +
           " && { /usr/bin/qavcheck --quiet; /usr/bin/qavmaint --wait=3600 && " + bulletin_env +
           "/usr/bin/qavbull --wait=3600; }\n";
  }
  void WriteCron(const std::string& lines, const std::string& name = "qav") const {
    std::filesystem::remove(Root() / "etc/cron.d/qav");
    WriteFileBytes(Root() / "etc/cron.d" / name, lines);
  }
  FileIdentity IdentityOf(const std::string& name) const {
    struct stat st {};
    stat((Qav() / name).c_str(), &st);
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  /// A process of the BBS user's (or of `as`) that `hold` (open, lock) runs in, kept while the
  /// site lives.
  void Hold(const std::function<bool()>& hold, const TestUser* as = nullptr) {
    const TestUser bbs = as != nullptr ? *as : users_.bbs;
    // Dumpable again after the change of user, as a door started as that user is: the user's
    // own runs may read its descriptors.
    held_.push_back(std::make_unique<HoldingProcess>([bbs, hold] {
      return setgid(bbs.gid) == 0 && setuid(bbs.uid) == 0 && prctl(PR_SET_DUMPABLE, 1) == 0 &&
             hold();
    }));
  }

  /// The process of the first Hold; 0 before one.
  pid_t HolderPid() const { return held_.empty() ? 0 : held_.front()->pid(); }

  /// qavcheck as root's cron runs it in the QAV directory, in UTC, with `args`.
  PipeRun Check(std::vector<std::string> args = {"--quiet"},
                std::vector<std::string> env = {}) const {
    env.insert(env.begin(),
               {"QAV_CHECK_ROOT=" + Root().string(), "TZ=UTC", "QAV_DRIVE_C", "QAV_DRIVE_D"});
    return RunWithPipes("qavcheck", Qav().string(), "", env, args);
  }

  static std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

 private:
  TestUsers users_;
  ScopedTempDir dir_;
  std::filesystem::path base_;
  std::vector<std::unique_ptr<HoldingProcess>> held_;
};

/// The test users, made once; nullptr where they cannot be made (not root).
inline const TestUsers* CheckUsers() {
  static const std::optional<TestUsers> users = [] {
    std::string why;
    return GetTestUsers(&why);
  }();
  return users ? &*users : nullptr;
}
inline constexpr char kNeedsUsers[] =
    "needs root: qavcheck is run as root's cron job in a directory of the test user qavbbs";

/// The lines of `text`, without their line ends.
inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

/// `text` with $D for the QAV directory, $T for the text directory, $R for the machine's root,
/// $P for the process the site holds its files with.
inline std::string Placed(std::string text, const CheckSite& site) {
  for (const auto& [mark, path] :
       {std::pair{"$D", site.Qav().string()}, std::pair{"$T", site.Text().string()},
        std::pair{"$R", site.Root().string()}, std::pair{"$P", std::to_string(site.HolderPid())}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 2, path);
  }
  return text;
}

/// Dates the file's last write (and access) at `seconds`.
inline void SetWritten(const std::filesystem::path& path, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace qav::test

#endif  // QAV_TESTS_CHECK_SITE_H_
