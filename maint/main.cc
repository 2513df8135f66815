#include "maint/maintenance_run.h"
#include "process/program.h"

namespace {

constexpr qav::ProgramInfo kProgram = {
    .name = "qavmaint",
    .purpose =
        "The nightly run of the classified-ads door: every ad gets one day closer to its\n"
        "expiry, expired ads are dropped and the live-ad counter in STATS.DAT follows.\n"
        "Silent on success, so it suits cron.\n",
};

}  // namespace

int main(int argc, char** argv) {
  return qav::RunProgram(kProgram, argc, argv, qav::RunMaintenance);
}
