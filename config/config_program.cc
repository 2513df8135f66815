#include "config/config_program.h"

#include "config/closing_screens.h"
#include "config/configuration_dialog.h"
#include "config/existing_config.h"
#include "config/line_setup.h"
#include "config/line_terminal.h"
#include "config/provisioning.h"
#include "files/path_walk.h"

namespace qav {

std::string RunConfigurationProgram(Console& console, FileSystem& files) {
  // The set-up changes no directory: its walks need not ask where they start, one by one.
  StayingInDirectory stay;
  if (TypedBlind(console)) {
    HostLineTerminal terminal;
    return RunLineByLine(files, terminal);
  }
  ProvisionDataFiles(console, files);
  if (WantsNewConfig(console, files)) return RunConfigurationDialog(console, files);
  FinishUnchanged(console);
  return "";
}

}  // namespace qav
