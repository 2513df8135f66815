#include "config/config_program.h"

#include "config/closing_screens.h"
#include "config/configuration_dialog.h"
#include "config/existing_config.h"
#include "config/provisioning.h"

namespace qav {

void RunConfigurationProgram(Console& console, FileSystem& files) {
  ProvisionDataFiles(console, files);
  if (WantsNewConfig(console, files)) {
    RunConfigurationDialog(console, files);
  } else {
    FinishUnchanged(console);
  }
}

}  // namespace qav
