// The local-client interface: where the terminal keeps its request FIFO,
// answer FIFO and id file, the record that travels through them and on
// the link, the record kinds and the limits both sides hold to.
//
// A record is a 16-byte header {cmd, par1, par2, size} and size body
// bytes. In the FIFOs the header words are in the workstation's byte order
// (little-endian on this machine), on the link big-endian; bodies pass
// unchanged, so the u32 status that ends a kind 1 or 3 answer body is
// big-endian (the control program's order) wherever it is read.
#pragma once
#include "common/types.h"
#include "common/wire.h"            // FIFO_HEAD_SIZE: the header is the link's record header
#include <cstdlib>
#include <cstring>
#include <string>

// The folder of the three names: /tmp unless FIFO_DIR_ENV names another
// (test runs of several clones on one machine each take a folder of their own).
constexpr const char* FIFO_DIR_ENV = "QZ_FIFO_DIR";
constexpr const char* FIFO_DIR_DEFAULT = "/tmp";
constexpr const char* FIFO_REQ_NAME = "qzn64";      // the client writes records here
constexpr const char* FIFO_REP_NAME = "qzn64_s";    // the terminal writes answers here
constexpr const char* FIFO_ID_NAME = "qzn64_c";     // the shared block's id in decimal and a NUL

inline std::string fifo_dir() {
    const char* v = std::getenv(FIFO_DIR_ENV);
    return v && *v ? std::string(v) : std::string(FIFO_DIR_DEFAULT);
}
inline std::string fifo_path(const char* name) { return fifo_dir() + "/" + name; }

// The shared block: four words, word 3 the client's abort request.
constexpr int FIFO_SHM_SIZE = 16;
constexpr int FIFO_ABORT_WORD = 3;

// Header words in the workstation's own byte order (the FIFOs).
inline u32 fifo_get_host32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void fifo_put_host32(u8* p, u32 v) { std::memcpy(p, &v, 4); }

// Record kinds (the low 16 bits of cmd; bit 31 passes through).
enum fifo_kind : int {
    FIFO_KIND_READ = 1,         // par1 address, par2 count: count bytes, then the status
    FIFO_KIND_WRITE = 2,        // par1 address, body the bytes: {cmd, status, 0, 0}
    FIFO_KIND_FROM_PROG = 3,    // par1 count: count bytes of the target program, then the status
    FIFO_KIND_TO_PROG = 4,      // body for the target program: {cmd, status, 0, 0}
    FIFO_KIND_LINE = 5,         // body one command line: {cmd, 0, 0, 0}
};
constexpr u32 FIFO_KIND_MASK = 0xFFFF;
constexpr u32 FIFO_CMD_OWN_COUNT = 0x80000000;   // kinds 3, 4: the target program gives its own count
constexpr int FIFO_KIND_LAST = 99;     // the terminal forwards cmd 1..99 (bit 31 ignored)
constexpr u32 FIFO_UNKNOWN = 0xFFFFFFFF;          // the terminal's own answer's cmd: not forwarded

// Limits: a body or a count above the largest target area is refused; a
// command line holds at most FIFO_LINE_MAX characters.
constexpr u32 FIFO_BODY_MAX = 64u << 20;
constexpr u32 FIFO_LINE_MAX = 623;

// Answer statuses.
constexpr u32 FIFO_STATUS_OK = 0;
constexpr u32 FIFO_STATUS_FAILED = 1;             // an access failed, counts differ, or the kind is unknown
constexpr u32 FIFO_STATUS_OUTSIDE_MAP = 3;
