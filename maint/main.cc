#include "maint/maintenance_run.h"
#include "process/program.h"

int main() { return qav::RunProgram(qav::RunMaintenance); }
