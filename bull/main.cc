#include "bull/bulletin_run.h"
#include "common/program.h"

int main() { return qav::RunProgram(qav::RunBulletinCreator); }
