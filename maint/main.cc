#include "common/program.h"
#include "maint/maintenance_run.h"

int main() { return qav::RunProgram(qav::RunMaintenance); }
