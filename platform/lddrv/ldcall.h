// The resident link driver's one call: function number, buffer, count or
// value in, result out. The driver holds the link to the terminal (the
// request stream, the key datagrams and their acknowledgements).
#pragma once
#include <cstdint>

// Driver functions (0 to 3 are not used).
constexpr int LD_SEND_ACK = 4;      // the 2-byte acknowledgement to the terminal
constexpr int LD_POLL = 5;          // readiness mask, bit 0: a key datagram waits
constexpr int LD_RECV_KEY = 6;      // one key datagram: bytes received
constexpr int LD_READ = 7;          // stream read: bytes read
constexpr int LD_WRITE = 8;         // stream write, then push: bytes written
constexpr int LD_WRITE_HELD = 9;    // stream write without pushing: bytes written
constexpr int LD_PUSH = 10;         // push held stream data
constexpr int LD_IDLE = 11;         // the driver's own (no socket counterpart)
constexpr int LD_SET_PORT = 12;     // the next acknowledgement's port, as it lies in memory

constexpr int LD_POLL_KEY = 1;      // the readiness bit of a key datagram
constexpr int LD_POLL_GONE = 2;     // the terminal ended the stream, or it failed
constexpr int LD_POLL_DATA = 4;     // stream bytes wait to be read

int ld_call(int fn, void* buf, int cx);

// Whether the driver is resident (as looking at its interrupt vector
// would tell); the driver build checks it once at start-up.
bool ld_resident();

// The environment variable that names the link driver's two descriptors:
// "STREAM,DATAGRAM", the connected request stream and the datagram socket
// bound to the key port.
constexpr const char* LD_FDS_ENV = "QZ_LINK_FDS";
