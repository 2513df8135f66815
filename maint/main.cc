/*
 * Passes the usage texts, the option table and one callback to RunProgram, whose result becomes
 * the exit code. The callback turns the parsed command line into NightOptions and runs the night
 * with them. A night with something to tell the sysop leaves the callback by an exception, even
 * when its code is 0.
 */
#include "maint/maintenance_run.h"
#include "process/program.h"

namespace {

// NightOptionsFrom looks these options up by the same spelling, so a renamed one must change there
// and in own_options too.
constexpr qav::ProgramOption kOptions[] = {
    {.name = "--again"},
    {.name = "--busy-wait", .value = "SECONDS"},
    {.name = "--dry-run", .only_looks = true},
};

constexpr qav::ExitCodeLines kExitCodes[] = {
    {75,
     "               also: an ad file stayed open for writing by another process\n"
     "               past --busy-wait; it was not aged, the next run ages it\n"},
};

// The 600 in own_options is plain text: it has to follow kDefaultBusyWait by hand.
constexpr qav::ProgramInfo kProgram = {
    .name = "qavmaint",
    .purpose =
        "The nightly run of the classified-ads door: every ad gets one day closer to its\n"
        "expiry, expired ads are dropped and the live-ad counter in STATS.DAT follows.\n"
        "Each ad file is aged once a day: a second run the same day ages only the files\n"
        "not aged yet. Silent on success, so it suits cron; one line goes to the system\n"
        "log.\n",
    .own_exit_codes = kExitCodes,
    .options = kOptions,
    .own_options =
        "  --again           age every ad file once more, also those aged today already\n"
        "  --busy-wait=SECONDS\n"
        "                    wait this long in all for ad files another process holds\n"
        "                    open for writing (default 600)\n"
        "  --dry-run         change nothing: print what tonight's night would do, a line\n"
        "                    per ad file, and LiveAdCount now and after\n",
};

}  // namespace

int main(int argc, char** argv) {
  return qav::RunProgram(
      kProgram, argc, argv,
      [](qav::Console& console, qav::FileSystem& files, const qav::CommandLine& line) {
        qav::RunMaintenanceWith(console, files, qav::NightOptionsFrom(line));
      });
}
