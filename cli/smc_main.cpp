// The `smc` program: the front end's entry, nothing more.
#include "smc_cli.h"

int main(int argc, char *argv[]) { return main_deac(argc, argv); }
