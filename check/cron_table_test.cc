/*
 * Checks the crontab and command readers against text written here and against the two example
 * crontabs in the source tree. Jobs are checked for line, user, command and settings; the
 * examples' commands then go on through ReadNightCommand, which covers the whole path from file to
 * drive. A table of commands tries quotes, separators, exports and redirections, and the last test
 * the file names cron accepts.
 */
#include "check/cron_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qav {
namespace {

// The job lines of the suite's own examples and of crontabs as sysops write them: settings
// apart, the user field of a system crontab, a job still commented out.
TEST(ReadCrontab, JobsSettingsAndCommentedJobs) {
  // Eight lines give three jobs: the heading fails on its 'm', the last line has three time fields
  // of five, and the three assignments, one of them commented, are settings.
  const std::string kSystem =
      "# m h dom mon dow user  command\n"
      "MAILTO=root\n"
      "QAV_DRIVE_C = \"/srv/dos/c\"\n"
      "15 4 * * *  bbs  cd /srv/bbs/qav && /usr/bin/qavmaint\n"
      "#15 4 * * *  bbs  cd /srv/old && /usr/bin/qavmaint\n"
      "#MAILTO=nobody\n"
      "@daily root /usr/bin/true\n"
      "* * *\n";
  const std::vector<CronJob> jobs = ReadCrontab(kSystem, /*system=*/true);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].line, 4);
  EXPECT_EQ(jobs[0].when, "15 4 * * *");
  EXPECT_EQ(jobs[0].user, "bbs");
  EXPECT_EQ(jobs[0].command, "cd /srv/bbs/qav && /usr/bin/qavmaint");
  EXPECT_FALSE(jobs[0].commented);
  // Both the blanks round the '=' and the quotes are gone from the value.
  EXPECT_EQ(jobs[0].environment.at("QAV_DRIVE_C"), "/srv/dos/c");
  EXPECT_EQ(jobs[0].environment.at("MAILTO"), "root");
  EXPECT_TRUE(jobs[1].commented);
  EXPECT_EQ(jobs[1].line, 5);
  // A commented setting sets nothing.
  EXPECT_EQ(jobs[2].environment.at("MAILTO"), "root");
  EXPECT_EQ(jobs[2].when, "@daily");
  EXPECT_EQ(jobs[2].user, "root");

  // With no user field "cd" belongs to the command; read as a system crontab, the same line would
  // make it the user.
  const std::vector<CronJob> own = ReadCrontab("15 4 * * *  cd /q && qavmaint\n", false);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].user, "");
  EXPECT_EQ(own[0].command, "cd /q && qavmaint");
}

// A file that cannot be opened gives an empty string, so the caller's count of jobs is what fails.
std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(QAV_SOURCE_DIR) + "/" + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The suite's own examples run the look first and the night after it, whatever the look found,
// in the directory of their cd, the drive given to qavbull: as qavcheck reads them.
TEST(ReadCrontab, TheSuitesExamplesRunTheNightAfterALook) {
  struct Case {
    const char* file;
    bool system;
    bool commented;
  };
  for (const Case& c :
       {Case{"packaging/qav.cron", false, false}, Case{"packaging/qav.cron.d", true, true}}) {
    SCOPED_TRACE(c.file);
    const std::vector<CronJob> jobs = ReadCrontab(SourceFile(c.file), c.system);
    // Ends the test here if there is no job, before jobs[0] is touched.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].commented, c.commented);
    EXPECT_EQ(jobs[0].user, c.system ? "bbs" : "");
    // The ";" matters: after "&&" a non-zero exit of qavcheck would keep the night from running.
    EXPECT_NE(jobs[0].command.find("qavcheck --quiet; "), std::string::npos);
    const NightCommand night = ReadNightCommand(jobs[0].command);
    EXPECT_TRUE(night.runs_night);
    EXPECT_TRUE(night.runs_bulletins);
    EXPECT_EQ(night.directory, "/srv/bbs/qav");
    EXPECT_EQ(night.bulletin_environment.at("QAV_DRIVE_C"), "/srv/dos/c");
  }
}

TEST(ReadNightCommand, WhereTheNightRunsAndWhatItIsGiven) {
  struct Case {
    const char* name;
    const char* command;
    bool night;
    bool bulletins;
    const char* directory;
    const char* night_drive;     // QAV_DRIVE_C as given to qavmaint, "" for none
    const char* bulletin_drive;  // and to qavbull
  };
  // In the brace group row the first QAV_DRIVE_C stands before qavcheck alone, so qavmaint gets
  // none, while qavbull has one of its own. The row with an open quote expects nothing at all,
  // though qavmaint stands before the quote, because ShellWords then returns no words.
  const Case kCases[] = {
      {"the suite's crontab line",
       "cd /srv/bbs/qav && QAV_DRIVE_C=/srv/dos/c /usr/bin/qavmaint --wait=3600 && "
       "QAV_DRIVE_C=/srv/dos/c /usr/bin/qavbull --wait=3600",
       true, true, "/srv/bbs/qav", "/srv/dos/c", "/srv/dos/c"},
      {"a look first, in a brace group",
       "cd /q && { QAV_DRIVE_C=/c /usr/bin/qavcheck --quiet; /usr/bin/qavmaint && "
       "QAV_DRIVE_C=/c qavbull; }",
       true, true, "/q", "", "/c"},
      {"exported, quoted, redirected",
       "export QAV_DRIVE_C='/srv/dos c'; cd \"/srv/my qav\" && qavmaint 2>&1 | logger", true, false,
       "/srv/my qav", "/srv/dos c", ""},
      {"the dry run is no night", "cd /q && qavmaint --dry-run", false, false, "", "", ""},
      {"no cd", "/usr/bin/qavmaint", true, false, "", "", ""},
      {"the last cd before the night", "cd /a; cd /b && qavmaint; cd /c", true, false, "/b", "",
       ""},
      {"another program", "cd /q && QAV_DRIVE_C=/c qavbull", false, true, "", "", "/c"},
      {"a name in quotes", "cd /q && /usr/bin/qav\"maint\"", true, false, "/q", "", ""},
      {"a quote left open runs nothing", "cd /q && qavmaint; echo \"done", false, false, "", "", ""},
  };
  // Turns a missing variable into "", the table's mark for none, where at() would throw.
  auto drive = [](const Environment& env) {
    auto found = env.find("QAV_DRIVE_C");
    return found == env.end() ? std::string() : found->second;
  };
  for (const Case& c : kCases) {
    // Puts the row's name into a failure message, as the rows share the same expectations.
    SCOPED_TRACE(c.name);
    const NightCommand night = ReadNightCommand(c.command);
    EXPECT_EQ(night.runs_night, c.night);
    EXPECT_EQ(night.runs_bulletins, c.bulletins);
    EXPECT_EQ(night.directory, c.directory);
    EXPECT_EQ(drive(night.night_environment), c.night_drive);
    EXPECT_EQ(drive(night.bulletin_environment), c.bulletin_drive);
  }
}

// An example installed under its packaging name, qav.cron.d, has dots in it and would not be read
// by cron.
TEST(CronReadsName, AsCronNamesItsFiles) {
  EXPECT_TRUE(CronReadsName("qav"));
  EXPECT_TRUE(CronReadsName("qav-night_2"));
  EXPECT_FALSE(CronReadsName("qav.cron.d"));
  EXPECT_FALSE(CronReadsName("qav~"));
  EXPECT_FALSE(CronReadsName(""));
}

}  // namespace
}  // namespace qav
