#include "config/config_program.h"

#include "config/existing_config.h"
#include "config/provisioning.h"

namespace qav {

void RunConfigurationProgram(Console& console, FileSystem& files) {
  ProvisionDataFiles(console, files);
  CheckExistingConfig(console, files);
}

}  // namespace qav
