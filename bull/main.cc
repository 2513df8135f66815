/*
 * Describes qavbull in constant tables and hands them, with the bulletin creator as the work to
 * do, to the shared program runner.
 */
#include "bull/bulletin_run.h"
#include "process/program.h"

namespace {

constexpr qav::ExitCodeLines kExitCodes[] = {
    {65,
     "  65           a QAV.CFG it would misread (lines ended by LF alone, fewer than\n"
     "               seven lines); no bulletin written\n"},
};

constexpr qav::ProgramInfo kProgram = {
    .name = "qavbull",
    .purpose =
        "Counts the ads and messages of every category of the classified-ads door and\n"
        "writes the colour and the black-and-white ANSI bulletin that lines 6 and 7 of\n"
        "QAV.CFG name (0 for none), for the BBS to show its callers.\n",
    .own_environment =
        "  QAV_DRIVE_X  the Linux directory of DOS drive X, e.g. QAV_DRIVE_C=/srv/dos/c\n",
    .own_exit_codes = kExitCodes,
    .writes_bulletins = true,
};

}  // namespace

// What RunProgram returns becomes the exit status of the process, so a calling shell or cron line
// sees it unchanged.
int main(int argc, char** argv) {
  return qav::RunProgram(kProgram, argc, argv, qav::RunBulletinCreator);
}
