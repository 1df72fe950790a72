// The console's physical memory map: RDRAM and the PI registers are served
// here, the cartridge domain, monitor RAM and the target-side registers by
// the board; everything else is a bus error.
#include "platform/sim/bus/bus.h"
#include "platform/sim/board/board.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/cpu/cpu.h"

namespace qzsim {

namespace {

// Sorts each access by physical address and serves it as a big-endian value held in the low bits
// of a word. region_of places the whole span in one region, then read_n or write_n goes to RDRAM,
// the PI words or the board; the sized calls wrap these two, and 64-bit accesses are made of two
// words. A stall from the board is passed back to the caller as it is. bus_setup must come first,
// because the size of bus.rdram decides where RDRAM ends.
enum Region : u8 { R_RDRAM, R_RCP, R_CART, R_BOOTROM, R_MONRAM, R_TSIDE, R_NONE };

// The end is computed in 64 bits: 4 bytes at 0xFFFFFFFC would wrap to an end of 0 in 32 bits and
// pass as RDRAM. A span that crosses a region's edge belongs to none, such as 4 bytes at 0x3FFFFE
// with 4 MB.
Region region_of(u32 pa, u32 n) {
    const u64 end = u64{pa} + n;
    if (end <= bus.rdram.size()) return R_RDRAM;
    if (pa >= PA_RCP && end <= PA_RCP_END) return R_RCP;
    if (pa >= PA_CART && end <= PA_CART_END) return R_CART;
    if (pa >= PA_BOOTROM && end <= PA_BOOTROM_END) return R_BOOTROM;
    if (pa >= PA_MONRAM && end <= PA_MONRAM_END) return R_MONRAM;
    if (pa >= PA_TSIDE && end <= PA_TSIDE_END) return R_TSIDE;
    return R_NONE;
}

BusStatus no_device() {
    ++sim_counters.bus_errors;
    return BUS_ERROR;
}

// PI register word at pa (aligned down); 0 for every other RCP register.
u32 rcp_word(u32 pa) {
    const u32 w = pa & ~3u;
    if (w >= PA_PI && w < PA_PI + PI_REG_COUNT * 4) {
        const u32 i = (w - PA_PI) / 4;
        // Status reads as 0, so a program polling the busy bits sees an idle PI.
        return i == PI_STATUS / 4 ? 0 : bus.pi[i];
    }
    return 0;
}

// Stores bytes of a write into the PI register word (PI_STATUS keeps 0).
void rcp_store(u32 pa, u32 v, u32 n) {
    const u32 w = pa & ~3u;
    if (w < PA_PI || w >= PA_PI + PI_REG_COUNT * 4) return;
    const u32 i = (w - PA_PI) / 4;
    if (i == PI_STATUS / 4) return;
    u8 b[4];
    put_be32(b, bus.pi[i]);
    // Merges into the old word, most significant byte first: a 2-byte write of 0xABCD at word
    // offset 2 changes only b[2] and b[3]. The access must stay inside one word, (pa & 3) + n <=
    // 4.
    for (u32 k = 0; k < n; ++k) b[(pa & 3) + k] = static_cast<u8>(v >> (8 * (n - 1 - k)));
    bus.pi[i] = get_be32(b);
}

// Reads n (1, 2, 4) bytes as a big-endian value.
BusStatus read_n(u32 pa, u32 n, u32& v, BusWho who) {
    // The boot ROM case returns this 0 as its data, and the monitor RAM loop shifts its bytes into
    // it.
    v = 0;
    switch (region_of(pa, n)) {
    case R_RDRAM: {
        const u8* p = bus.rdram.data() + pa;
        v = n == 1 ? p[0] : n == 2 ? get_be16(p) : get_be32(p);
        return BUS_OK;
    }
    case R_RCP: {
        const u32 w = rcp_word(pa);
        // One byte at word offset 1 gives a shift of 16 and a mask of 0xFF. Whole words bypass the
        // mask, since shifting 1u by 32 is undefined.
        const u32 shift = 8 * (4 - n - (pa & 3));
        v = n == 4 ? w : (w >> shift) & ((1u << (8 * n)) - 1);
        return BUS_OK;
    }
    case R_CART: {
        // The cartridge bus answers whole words: a narrower read sees the
        // most significant lane of the word whatever its address.
        u32 w;
        const BusStatus st = board_cart_read32(pa & ~3u, w, who);
        if (st != BUS_OK) return st;
        if (n != 4) ++sim_counters.wrong_lane;
        // With 0x11223344 in memory, a halfword read at offset 2 gives 0x1122, not 0x3344.
        v = n == 4 ? w : w >> (32 - 8 * n);
        return BUS_OK;
    }
    case R_BOOTROM:
        return BUS_OK;
    case R_MONRAM:
        for (u32 k = 0; k < n; ++k) {
            u8 b;
            const BusStatus st = board_monram_read(pa - PA_MONRAM + k, b, who);
            if (st == BUS_ERROR) return no_device();
            if (st != BUS_OK) return st;
            v = v << 8 | b;
        }
        return BUS_OK;
    case R_TSIDE:
        if (n != 4) return no_device();
        {
            const BusStatus st = board_tside_read(pa - PA_TSIDE, v);
            return st == BUS_ERROR ? no_device() : st;
        }
    case R_NONE:
        break;
    }
    return no_device();
}

BusStatus write_n(u32 pa, u32 n, u32 v, BusWho who) {
    switch (region_of(pa, n)) {
    case R_RDRAM: {
        u8* p = bus.rdram.data() + pa;
        if (n == 1) p[0] = static_cast<u8>(v);
        else if (n == 2) put_be16(p, static_cast<u16>(v));
        else put_be32(p, v);
        // Runs after the store, to tell the CPU side of a change it did not make itself.
        if (who != WHO_CPU) cpu_mem_written(pa, n);
        return BUS_OK;
    }
    case R_RCP:
        rcp_store(pa, v, n);
        return BUS_OK;
    case R_CART: {
        // Unlike a read, a write keeps its exact address and size on the way to the board.
        const BusStatus st = board_cart_write(pa, v, static_cast<int>(n), who);
        return st == BUS_ERROR ? no_device() : st;
    }
    case R_BOOTROM:
        return BUS_OK;
    case R_MONRAM:
        // Presence and ownership are the same for every byte of the access.
        for (u32 k = 0; k < n; ++k) {
            const BusStatus st =
                board_monram_write(pa - PA_MONRAM + k, static_cast<u8>(v >> (8 * (n - 1 - k))), who);
            if (st == BUS_ERROR) return no_device();
            if (st != BUS_OK) return st;
        }
        return BUS_OK;
    case R_TSIDE:
        if (n != 4) return no_device();
        {
            const BusStatus st = board_tside_write(pa - PA_TSIDE, v);
            return st == BUS_ERROR ? no_device() : st;
        }
    case R_NONE:
        break;
    }
    return no_device();
}

}  // namespace

void bus_setup(u32 rdram_mb, RdramFill fill, u32 seed) {
    // Sizes other than 8 give 4 MB.
    bus.rdram.assign(std::size_t{rdram_mb == 8 ? 8u : 4u} << 20, 0);
    if (fill == FILL_PATTERN) {
        u32 s = seed;
        for (auto& b : bus.rdram) {
            // The same seed gives the same contents. The top byte is used because the low bits of
            // this kind of generator repeat after short periods.
            s = s * 1103515245u + 12345u;
            b = static_cast<u8>(s >> 24);
        }
    }
    for (auto& r : bus.pi) r = 0;
}

BusStatus bus_read8(u32 pa, u8& v, BusWho who) {
    u32 x;
    const BusStatus st = read_n(pa, 1, x, who);
    v = static_cast<u8>(x);
    return st;
}

BusStatus bus_read16(u32 pa, u16& v, BusWho who) {
    u32 x;
    const BusStatus st = read_n(pa, 2, x, who);
    v = static_cast<u16>(x);
    return st;
}

BusStatus bus_read32(u32 pa, u32& v, BusWho who) { return read_n(pa, 4, v, who); }

// v stays 0 unless both halves succeed, even when the high word was already read.
BusStatus bus_read64(u32 pa, u64& v, BusWho who) {
    u32 hi = 0, lo = 0;
    v = 0;
    BusStatus st = read_n(pa, 4, hi, who);
    if (st != BUS_OK) return st;
    st = read_n(pa + 4, 4, lo, who);
    if (st != BUS_OK) return st;
    v = u64{hi} << 32 | lo;
    return BUS_OK;
}

BusStatus bus_write8(u32 pa, u8 v, BusWho who) { return write_n(pa, 1, v, who); }
BusStatus bus_write16(u32 pa, u16 v, BusWho who) { return write_n(pa, 2, v, who); }
BusStatus bus_write32(u32 pa, u32 v, BusWho who) { return write_n(pa, 4, v, who); }

BusStatus bus_write64(u32 pa, u64 v, BusWho who) {
    // Both halves must find a device before either is stored.
    if (region_of(pa, 8) == R_NONE) return no_device();
    const BusStatus st = write_n(pa, 4, static_cast<u32>(v >> 32), who);
    if (st != BUS_OK) return st;
    return write_n(pa + 4, 4, static_cast<u32>(v), who);
}

// BUS_HOOK means there is no instruction word to execute here, and insn stays 0. Other regions are
// read as ordinary CPU accesses, so a fetch from the cartridge can stall or set a ROM trap like a
// load.
BusStatus bus_fetch(u32 pa, u32& insn) {
    insn = 0;
    const Region r = region_of(pa, 4);
    if (r == R_BOOTROM) return BUS_HOOK;
    if (r == R_MONRAM) {
        // region_of looks at addresses only, so the mode bit is tested here; while it is clear,
        // the fetch is a counted bus error.
        if (!(board.mode & MODE_MONITOR)) return no_device();
        return BUS_HOOK;
    }
    return read_n(pa, 4, insn, WHO_CPU);
}

}  // namespace qzsim
