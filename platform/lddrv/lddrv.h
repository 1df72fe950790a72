// The resident link driver's stand-in (its call: ldcall.h). Its state, for
// the tests.
#pragma once
#include "common/types.h"
#include <cstdint>
#include <netinet/in.h>
#include <vector>

struct lddrv_state {
    bool checked = false;              // the descriptors were looked at
    bool resident = false;             // they are a connected stream and a bound datagram socket
    int stream_fd = -1, dgram_fd = -1;
    sockaddr_in peer{};                // the terminal: the stream's peer
    std::uint16_t ack_port = 0;        // as the carrier gave it: network order
    std::vector<u8> held;              // held stream bytes
    int failed = 0;                    // -errno of a failed stream write, 0
};
extern lddrv_state lddrv;

// Looks at the descriptors that LD_FDS_ENV names, once; true when resident.
bool lddrv_attach();
// Forgets the descriptors (without closing them) and everything held.
void lddrv_defaults();
