// The control program with the socket carrier.
#include "control/core/startup.h"
#include "platform/ems/ems.h"

int main(int argc, char** argv) {
    ems_sim_start();                   // the EMS driver stand-in, unless QZ_EMS_PAGES says otherwise
    control_main(argc, argv);
}
