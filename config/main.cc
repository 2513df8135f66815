#include "config/config_program.h"
#include "process/program.h"

int main() { return qav::RunProgram(qav::RunConfigurationProgram); }
