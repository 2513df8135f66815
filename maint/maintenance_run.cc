#include "maint/maintenance_run.h"

#include "maint/expiry_pass.h"
#include "maint/leftover_temp.h"
#include "maint/status_screen.h"

namespace qav {

void RunMaintenance(Console& console, FileSystem& files) {
  console.ClearScreen();
  DrawStatusScreen(console);
  CheckLeftoverTemp(console, files);
  RunExpiryPass(console, files);
  // The pass leaves light green in force: the sysop's screen is cleared to it.
  console.ClearScreen();
}

}  // namespace qav
