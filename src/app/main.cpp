// The process entry point: the whole run is run_program's.
#include "app/program.h"

int main(int argc, char** argv) { run_program(argc, argv); }
