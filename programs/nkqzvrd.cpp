// The control program with the driver carrier.
#include "control/core/startup.h"
#include "control/drvlink/drvlink.h"
#include "platform/ems/ems.h"

int main(int argc, char** argv) {
    ems_sim_start();                   // the EMS driver stand-in, unless QZ_EMS_PAGES says otherwise
    link_carrier_use(carrier_driver_open);
    control_main(argc, argv);
}
