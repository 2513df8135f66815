#include "bull/bulletin_run.h"

#include <string>

#include "bull/bulletin_document.h"
#include "bull/counting.h"
#include "console/palette.h"
#include "data/category.h"
#include "files/text_file.h"
#include "process/program.h"

namespace qav {

namespace {

// sysexits' "data format error": the run was given a QAV.CFG it cannot read as meant.
constexpr int kMisreadConfigExit = 65;

// A QAV.CFG read the DOS way as other than its writer meant would give empty bulletin paths:
// each bulletin on standard output (junk in cron's mail) and yesterday's files left as they
// were, reported as success. Such a file stops the run before anything is written.
void RefuseMisreadConfig(const BulletinPaths& paths) {
  std::string what;
  switch (paths.shape) {
    case ConfigShape::kSevenLines:
      return;
    case ConfigShape::kLoneLineFeeds:
      what =
          " ends its lines in LF alone, as a Linux editor writes them, so its bulletin paths "
          "would read as empty; run qavcfg again, or mend it with unix2dos QAV.CFG";
      break;
    case ConfigShape::kTooFewLines:
      what = " has " + std::to_string(paths.lines) + (paths.lines == 1 ? " line" : " lines") +
             ", but the bulletin paths are its lines 6 and 7 of seven; run qavcfg again";
      break;
  }
  throw RunRefused{{kMisreadConfigExit}, "qavbull: " + paths.path + what + "; no bulletin written"};
}

// DOS dropped the blanks after a file's name; Linux keeps them, and a bulletin would go to a
// name no BBS shows. Each path is used without them, and the sysop told.
std::string DropTrailingBlanks(BulletinPaths& paths) {
  std::string notes;
  int line = 6;
  for (std::string* path : {&paths.ColorBulletinPath, &paths.MonoBulletinPath}) {
    const std::size_t kept = path->find_last_not_of(' ') + 1;  // 0 for blanks alone
    if (kept < path->size()) {
      const std::string typed = *path;
      path->resize(kept);
      notes += std::string(notes.empty() ? "" : "\n") + "qavbull: line " + std::to_string(line) +
               " of " + paths.path + " ends in blanks, which DOS dropped: \"" + typed +
               "\" was used as \"" + *path + "\"; run qavcfg again to mend the line";
    }
    ++line;
  }
  return notes;
}

std::string_view AdFileOf(int position) { return CategoryAt(position).AdFileName; }

std::uint64_t MessagesOf(const MessageCounts& counts, int position) {
  return counts[static_cast<std::size_t>(position - 1)];
}

// The bulletin being written. One sent to standard output crosses the creator screen on a
// sysop's terminal, so the screen is drawn again whole after each piece.
class BulletinOutput {
 public:
  BulletinOutput(Console& console, FileSystem& files) : console_(console), writer_(files) {}

  void Create(const std::string& path) {
    to_standard_output_ = path.empty();
    writer_.Create(path);
  }
  void Write(std::string_view piece) {
    writer_.Write(piece);
    Disturbed();
  }
  void Close() {
    writer_.Close();
    Disturbed();
  }

 private:
  void Disturbed() {
    if (to_standard_output_) console_.presenter().Invalidate();
  }

  Console& console_;
  TextWriter writer_;
  bool to_standard_output_ = false;
};

}  // namespace

void RunBulletinCreator(Console& console, FileSystem& files) {
  console.ClearScreen();
  DrawCreatorScreen(console);
  Gauge color_gauge = kColorGaugeStart;
  BulletinPaths paths = ReadBulletinPaths(console, files, color_gauge);
  const std::string notes = DropTrailingBlanks(paths);
  RunBulletinPass(console, files, kColorPass, paths.ColorBulletinPath, color_gauge);
  Gauge mono_gauge = kMonoGaugeStart;
  RunBulletinPass(console, files, kMonoPass, paths.MonoBulletinPath, mono_gauge);
  console.Pause(1000);
  console.SetBackground(kBlack);
  console.SetForeground(kWhite);
  console.ClearScreen();
  if (!notes.empty()) throw RunRefused{{0}, notes};
}

BulletinPaths ReadBulletinPaths(Console& console, FileSystem& files, Gauge& gauge) {
  AdvanceGauge(console, gauge);
  BulletinPathReader config(files);
  config.Begin();
  AdvanceGauge(console, gauge);
  BulletinPaths paths = config.Finish();
  RefuseMisreadConfig(paths);
  return paths;
}

void RunBulletinPass(Console& console, FileSystem& files, const BulletinPass& pass,
                     const std::string& path, Gauge& gauge) {
  AdvanceGauge(console, gauge);
  if (IsNoBulletin(path)) return;

  MessageCounts messages = CountMessages(files);
  AdvanceGauge(console, gauge);
  BulletinOutput bulletin(console, files);
  bulletin.Create(path);
  AdvanceGauge(console, gauge);
  bulletin.Write(TitleLines(pass.style));
  AdvanceGauge(console, gauge);
  bulletin.Write(HeadLines(pass.style));
  for (int p = 1; p <= kCategoryCount; ++p) {
    const bool first = p == 1;
    const bool last = p == kCategoryCount;
    bulletin.Write(LabelPart(pass.style, p));
    AdvanceGauge(console, gauge);
    std::uint64_t ads = last && pass.steps_while_last_counted
                            ? CountAds(files, AdFileOf(p), [&] { AdvanceGauge(console, gauge); })
                            : CountAds(files, AdFileOf(p));
    if ((first || last) && pass.steps_after_end_rows_counted) AdvanceGauge(console, gauge);
    bulletin.Write(CountPart(pass.style, ads, MessagesOf(messages, p)));
  }
  AdvanceGauge(console, gauge);
  bulletin.Write(FooterLines(pass.style));
  if (pass.steps_after_footer) AdvanceGauge(console, gauge);
  bulletin.Close();
  AdvanceGauge(console, gauge);
}

}  // namespace qav
