// The carrier under the link: a stream for requests and replies, key
// datagrams in, acknowledgements out. The socket build sets up its own
// channels; other carriers plug in through the same table.
#pragma once
#include "control/core/qztypes.h"
#include <cstdint>

// What ready() reports.
constexpr int LINK_KEY = 1;            // a key datagram waits
constexpr int LINK_DATA = 2;           // stream bytes wait to be read
constexpr int LINK_GONE = 4;           // the peer ended the stream, or it failed

struct link_carrier {
    // One write: bytes moved (> 0), or -errno. The bytes are delivered
    // without a push too; the push only hastens them.
    int (*write)(const u8* data, int n);
    // Held write: like write, but the carrier may keep the bytes until
    // the next push or write.
    int (*hold)(const u8* data, int n);
    // Delivers what is held now. 0, or -errno.
    int (*push)();
    // One read: bytes moved (> 0), 0 when the stream ended, or -errno.
    int (*read)(u8* data, int n);
    // Which channels want attention, as LINK_* bits; never blocks. One
    // look at both, so that a key poll also sees the stream. With
    // LINK_GONE, *err receives the stream's error number (0: it ended).
    int (*ready)(int* err);
    // Takes one datagram (at most size bytes, the rest of the buffer
    // zeroed) and its sender's IPv4 address in host order: its length, or -1.
    int (*dgram_recv)(u8* buf, int size, u32* sender);
    // Sends the two acknowledgement bytes to addr:port (host order).
    void (*ack_send)(u32 addr, u16 port, const u8* two);
    // The terminal's address (host order), the peer of the stream.
    u32 (*peer)();
    // Closes every channel. graceful: written bytes still reach the peer.
    void (*close)(int graceful);
    // A carrier's own screen request (cells of the image from offset, the
    // skip rule already applied); null: the link's header and pieces.
    void (*screen)(int offset, const u8* cells, int ncells);
    // Waits up to ms (real time) for stream bytes; null: the link sleeps
    // on the clock instead.
    void (*wait)(int ms);
};

// How long the set-up gives the terminal, from the start of the wait for
// its connection to the end of its hello reply. The terminal connects
// within some six seconds of the download (a 2-second pause, then up to
// three attempts 2 seconds apart) and answers the hello at once; one that
// went away before that, or stalled in its reply, is given up after this
// long, and the download service takes the next session.
constexpr std::uint64_t LINK_SETUP_WAIT_MS = 15000;

// The local address the socket carrier binds, in dotted form: the download
// service sets it to the address on which it accepted the download. A
// program that runs without the service (a test's) sets it itself.
constexpr const char* LINK_ADDR_ENV = "QZ_LINK_ADDR";

// What a control program started by hand says, before any link exists,
// when it finds no link from the download service (the socket build: no
// LINK_ADDR_ENV; the driver build: no connected stream in its link
// driver's descriptors). It then ends with exit code 255.
constexpr const char* STARTED_BY_HAND =
    "the control program is started through the terminal (qznet or qzheadless, with the download "
    "service qzserv): see \"Two commands\" in README.md\n";

// The socket carrier: listens for one terminal on stream_port, binds the
// key socket to key_port, both on the address of LINK_ADDR_ENV. Every
// failure (no address or an invalid one too) prints its text and ends the
// program through term_exit. The table stays valid until close.
const link_carrier* carrier_socket_open(u16 stream_port, u16 key_port);

// Opens the carrier of this build: the socket carrier unless the program
// chose another before start-up (the driver build does).
using carrier_open_fn = const link_carrier* (*)(u16 stream_port, u16 key_port);
void link_carrier_use(carrier_open_fn open);
