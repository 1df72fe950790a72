// The fuzz target of the prepared symbol file's reader (libFuzzer's entry
// point), and the run it shares with its replay test.
#include "control/symbols/tests/fuzz/dqz_fuzz.h"
#include "control/core/cmdloop.h"
#include "control/core/link/hostio.h"
#include "control/core/settings.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/chains.h"
#include "control/symbols/dqz.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "control/symbols/symbols.h"
#include "platform/dosmem/dosmem.h"
#include "platform/ems/ems.h"
#include "tests/support/storedump.h"
#include <algorithm>
#include <cstring>

namespace {
// The one file the reader sees: the input bytes.
struct mem_file {
    const std::uint8_t* data = nullptr;
    // pos never passes size, since mem_read advances it only by what it clamped, so size - pos
    // cannot wrap below zero.
    std::size_t size = 0, pos = 0;
    int opens = 0, closes = 0;
    bool open = false;
} mf;

constexpr host_fd MEM_FD = 1;
// In paragraphs of 16 bytes: 0x5000 is 327,680 bytes, so each of the 20 blocks takes 16 KB.
constexpr u16 BLOCK_AREA_PARAS = 0x5000;   // 20 blocks: the seeds twice over

host_fd mem_open(const char*, int) {
    // Only one handle exists, so a second open fails until the first is closed; each successful
    // open starts again at byte 0.
    if (mf.open) return HOST_FD_FAIL;
    mf.open = true;
    mf.pos = 0;
    ++mf.opens;
    return MEM_FD;
}
int mem_close(host_fd h) {
    // A close that is refused is not counted, so closes equals opens only when each successful
    // open was matched.
    if (h != MEM_FD || !mf.open) return -1;
    mf.open = false;
    ++mf.closes;
    return 0;
}
int mem_read(host_fd h, void* buf, int n) {
    if (h != MEM_FD || !mf.open || n < 0) return -1;
    // A read past the end is cut short: with size 10, pos 8 and n 4 it returns 2, and the next
    // read returns 0.
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), mf.size - mf.pos);
    // An empty input may come with a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (k) std::memcpy(buf, mf.data + mf.pos, k);
    mf.pos += k;
    return static_cast<int>(k);
}

// The entries are matched by position, so their order must follow host_ops. Only open, close and
// read reach the input; the rest are stubs that report -1, zero or nothing.
const host_ops mem_host = {
    [](int*, int*, char*, int) { return -1; },
    mem_open,
    [](const char*, int) { return HOST_FD_FAIL; },
    mem_close,
    [](const char*) { return -1; },
    mem_read,
    [](host_fd, const void*, int) { return -1; },
    [](host_fd, s32, int) -> s32 { return -1; },
    [](host_fd, s32) -> s32 { return -1; },
    [](void*, int) { return 0; },
    [](const char*, char*, int) { return 0; },
    [](const char*) {},
    [] {},
    [](char out[16]) { out[0] = 0; },
    [](int) {},
    [](key_event*, int) { return 0; },
    [](int, const u8*, int) {},
    [] {},
    [](const char*, host_stat*) { return -1; },
};

// The defaults come first because the settings below override them, and the areas must be set up
// before syminit resets the store in them.
void bring_up() {
    dosmem_defaults();
    blkmem_defaults();
    symbols_defaults();
    ems_sim_configure(false, 0);
    settings.ems_flags = 0;
    settings.sym_dos_paras = BLOCK_AREA_PARAS;
    settings.ems_flags = ems_detect();
    ems_frame_init();
    mem_areas_init();
    syminit();
}

void tear_down() {
    blkmem_defaults();
    symbols_defaults();
    ems_sim_defaults();
    dosmem_defaults();
    settings.ems_flags = 0;
    // Fixed values, not saved ones: whatever a caller had in these two settings before the run is
    // not put back.
    settings.sym_dos_paras = 0x1000;
}

bool store_empty() {
    // A reset store still counts two mix blocks, while the other counters here return to zero.
    return store.sym_count == 0 && store.sym_blk_max == 0 && store.gsym_htbl == 0 && store.mix_blk_max == 2 &&
           lines.lno_blk_max == 0 && chains.chain_blk_max == 0 && chains.chain_count == 0 && locals.local_count == 0 &&
           locals.local_blk_max == 0;
}

// Lookups over what loaded: names of the first records, addresses around
// the code range, the first file's lines and the sizes of the chains.
void exercise() {
    char name[256];
    // The caps of 16 records here and 64 chains below bound the work for one input.
    for (u32 r = 0; r < store.sym_count && r < 16; ++r) {
        const g_symbol g = sym_record(r);
        mix_get_string(g.name, name, sizeof name);
        ser_global(name, SER_EVAL);
        ser_global(name, SER_UNDERSCORE);
        u32 addr = g.value;
        sym_addr_text(&addr, 1);
    }
    // The last two are the extremes of the address range, which a lookup must survive whatever
    // bounds the file supplied.
    const u32 addrs[] = {store.csegadr, store.dsegadr, store.minval, store.maxval, store.csegadr + 4, 0, 0xFFFFFFFF};
    for (u32 a : addrs) {
        int line = 0;
        src_addr_line(a, &line);
        scope_of_addr(a);
        sym_search_addr(a);
        local_find_addr(a, a, LFA_STATIC);
        label_find_addr(a, a);
    }
    if (lines.lno_blk_max) {
        mix_get_string(lines.wfile, name, sizeof name);
        // The search may rewrite name with the stored extension, hence the size; the line lookup
        // below then uses the result.
        src_find_file(name, sizeof name);
        u32 a = 0;
        src_line_addr(name, 1, &a);
    }
    for (u32 k = 0; k < chains.chain_count && k < 64; ++k) chain_size(CHAIN_FIRST_DESC + k);
    store_dump();
}
}  // namespace

int dqz_fuzz_one(const std::uint8_t* data, std::size_t size, std::string* why) {
    const host_ops* host_before = host_current();
    const int line_seen = cmdloop.line_seen;
    const debug_mode msc = settings.msc;
    cmdloop.line_seen = 1;             // an internal error abandons the command
    // A fresh mem_file clears the position, the counts and the open flag, so no run depends on the
    // one before.
    mf = mem_file{data, size};
    host_install(&mem_host);
    bring_up();

    int result = -1;
    std::string broken;
    try {
        // mem_open ignores the name. The loader is expected to close the handle itself, which the
        // check on mf below verifies.
        result = sym_load_dqz(h_open("prog.dqz", 0));
    } catch (const CommandAbort&) {
        broken = "the load abandoned the command";
    }
    // Each check runs only while broken is empty, so the first broken rule is the one reported.
    if (broken.empty() && result != DQZ_OK && result != DQZ_ILLEGAL && result != DQZ_FULL)
        broken = "result " + std::to_string(result);
    if (broken.empty() && (mf.open || mf.closes != mf.opens)) broken = "the file was left open";
    if (broken.empty() && result != DQZ_OK && !store_empty()) broken = "a failed load left counters in the store";
    if (broken.empty() && result == DQZ_OK) {
        try {
            exercise();
        } catch (const CommandAbort&) {
            // An unknown descriptor tag is an internal error, as for any reader's store.
        }
    }

    tear_down();
    host_install(host_before);
    cmdloop.line_seen = line_seen;
    settings.msc = msc;
    if (!broken.empty()) {
        if (why) *why = broken;
        return -1;
    }
    return result;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string why;
    // The trap makes a broken rule a crash that libFuzzer records; a file refused as illegal or
    // full is an ordinary outcome and returns 0.
    if (dqz_fuzz_one(data, size, &why) < 0) __builtin_trap();
    return 0;
}
