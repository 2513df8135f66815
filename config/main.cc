/*
 * Hands the set-up to the shared program runner, together with the help text and exit codes that
 * are qavcfg's own. The runner supplies the console and file system, and the set-up's closing note
 * travels back through a string owned by main.
 */
#include <string>

#include "config/config_program.h"
#include "process/program.h"

namespace {

constexpr qav::ExitCodeLines kExitCodes[] = {
    {65,
     "  65           a scripted answer its field cannot take, a path ending in blanks,\n"
     "               or a first line that is no Y or N where QAV.CFG exists; QAV.CFG\n"
     "               not written\n"},
};

constexpr qav::ProgramInfo kProgram = {
    .name = "qavcfg",
    .purpose =
        "Sets up the classified-ads door: creates the data files that are missing here,\n"
        "then asks eight questions and writes QAV.CFG. Keys from a pipe or a file are an\n"
        "answer file, one line per answer; an answer its field cannot take whole stops\n"
        "the set-up before QAV.CFG is written. Typed at a terminal it cannot draw on\n"
        "(TERM unset, dumb or unknown), it asks line by line.\n",
    .own_environment =
        "  PATH         searched for an existing QAV.CFG (DOS ; or Linux : form)\n"
        "  QAV_DRIVE_X  the Linux directory of DOS drive X, e.g. QAV_DRIVE_C=/srv/dos/c\n",
    .own_exit_codes = kExitCodes,
    .reads_keys = true,
};

}  // namespace

int main(int argc, char** argv) {
  // Filled inside the callback but passed by address beforehand, so it must be declared outside
  // the callback and outlive the RunProgram call.
  std::string closing_note;
  return qav::RunProgram(
      kProgram, argc, argv,
      [&](qav::Console& console, qav::FileSystem& files) {
        closing_note = qav::RunConfigurationProgram(console, files);
      },
      &closing_note);
}
