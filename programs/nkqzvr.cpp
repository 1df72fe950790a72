// The control program with the socket carrier.
#include "control/core/startup.h"

int main(int argc, char** argv) { control_main(argc, argv); }
