// The simulation's settings file.
#include "platform/sim/control/settings.h"

namespace qzsim {

int settings_parse(const std::string&, SimSettings&, std::string& err) { err = "not available"; return -1; }
int settings_from_env(SimSettings&, std::string& err) { err = "not available"; return -1; }

}  // namespace qzsim
