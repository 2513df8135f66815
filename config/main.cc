#include "common/program.h"
#include "config/config_program.h"

int main() { return qav::RunProgram(qav::RunConfigurationProgram); }
