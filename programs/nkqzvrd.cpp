// The control program with the driver carrier.
#include "control/core/startup.h"
#include "control/drvlink/drvlink.h"

int main(int argc, char** argv) {
    link_carrier_use(carrier_driver_open);
    control_main(argc, argv);
}
