/*
 * Describes qavcheck in a table and hands it to RunProgram with a lambda that turns the command
 * line into check options and runs the check. What RunProgram returns becomes the exit status.
 */
#include "check/check_run.h"
#include "process/program.h"

namespace {

// The help for these stands apart, in own_options below, so a new option needs an entry in both
// places.
constexpr qav::ProgramOption kOptions[] = {
    {.name = "--quiet"},
    {.name = "--verbose"},
};

// The numbers are those of kCheckClean, kCheckWarnings and kCheckProblems in check/finding.h and
// must change with them.
constexpr qav::ExitCodeLines kExitCodes[] = {
    {0, "  0            no problem and no warning\n"},
    {1, "  1            warnings only\n"},
    {2, "  2            a problem\n"},
};

// Designated initializers have to keep the order in which the struct declares its fields.
constexpr qav::ProgramInfo kProgram = {
    .name = "qavcheck",
    .purpose =
        "Tells whether tonight's night, the bulletins and the door will work in this QAV\n"
        "directory, and what to do where they will not: one line per finding, a problem\n"
        "(something will fail or be lost) or a warning (it works, but likely not as\n"
        "meant), each with a command that mends it where one does. It changes nothing,\n"
        "takes no lock, and run by root looks as the user a root night acts as.\n",
    .own_environment = "  QAV_DRIVE_X  the Linux directory of DOS drive X: in the bulletin paths\n",
    .own_exit_codes = kExitCodes,
    .options = kOptions,
    .own_options =
        "  --quiet           print only the problems and warnings, for cron's mail\n"
        "  --verbose         print the checks that passed too, as ok: lines\n",
    .takes_no_lock = true,
    .judges_root_run_itself = true,
};

}  // namespace

int main(int argc, char** argv) {
  return qav::RunProgram(kProgram, argc, argv,
                         [](qav::Console&, qav::FileSystem& files, const qav::CommandLine& line) {
                           qav::RunCheck(files, qav::CheckOptionsFrom(line));
                         });
}
