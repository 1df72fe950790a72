// The control program with the socket carrier.
#include "control/core/startup.h"
#include "platform/ems/ems.h"
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // The EMS driver stand-in, present unless QZ_EMS_PAGES says otherwise.
    if (!ems_sim_from_env()) {
        std::fprintf(stderr, "%s=%.16s is not a page count (0-%d)\n", EMS_PAGES_ENV, std::getenv(EMS_PAGES_ENV),
                     EMS_DEFAULT_PAGES);
        return 255;
    }
    control_main(argc, argv);
}
