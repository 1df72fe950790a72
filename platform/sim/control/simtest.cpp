// The simulation's test interface.
#include "platform/sim/control/simtest.h"
#include "platform/clock/clock.h"
#include "platform/sim/board/board.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/sim.h"
#include "platform/sim/cpu/cpu.h"
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace qzsim {

namespace {

// Runs the simulation on a private virtual clock and gives tests byte access to its memories.
// sim_test_begin comes first, because it installs the clock that sim_run_us sleeps on; each such
// sleep is followed by a catch-up to the new time. Peek and poke share one lookup and one clipping
// rule, while the PI registers pass through a temporary big-endian image, as they are held as host
// words.
std::unique_ptr<VirtualClock> test_clock;
Clock* saved_clock = nullptr;

// The bytes of a memory and where its CPU-visible copy starts (for cpu_mem_written).
u8* mem_bytes(SimMem m, u32& size, u32& pa) {
    switch (m) {
    case MEM_RDRAM:
        size = static_cast<u32>(bus.rdram.size());
        pa = PA_RDRAM;
        return bus.rdram.data();
    case MEM_EMU:
        size = static_cast<u32>(board.emu.size());
        pa = PA_CART;
        return board.emu.data();
    case MEM_MONRAM:
        size = MONRAM_SIZE;
        pa = 0;
        return board.monram;
    case MEM_PI:
        break;
    }
    size = 0;
    pa = 0;
    return nullptr;
}

// Compares n with the room left instead of adding off + n, which could wrap. With size 0x8000, off
// 0x7FF0 and n 0x20 the result is 0x10; an offset at or past the end gives 0, also for an absent
// memory of size 0.
u32 clip(u32 off, u32 n, u32 size) {
    if (off >= size) return 0;
    return n < size - off ? n : size - off;
}

}  // namespace

SimSettings sim_test_settings() {
    SimSettings s;
    s.time = TIME_VIRTUAL;
    s.force_break = false;
    s.cpu_rate = 10;
    s.fpga_preconfigured = true;
    s.rdram_fill = FILL_ZERO;
    s.seed = 1;
    return s;
}

void sim_test_begin(const SimSettings& s) {
    // A second begin without an end keeps the clock saved first, not the test clock that the next
    // line destroys.
    if (!test_clock) saved_clock = &clock_get();
    test_clock = std::make_unique<VirtualClock>();
    clock_set(test_clock.get());
    sim_setup(s);
    sim_mon_log_on = true;
}

void sim_test_end() {
    sim_shutdown();
    sim_mon_log_on = false;
    clock_set(saved_clock);
    saved_clock = nullptr;
    // Destroyed last: until clock_set has run, this object is still the installed clock.
    test_clock.reset();
}

void sim_run_us(u64 us) {
    clock_get().sleep_us(us);
    sim_sync();
}

u32 sim_peek(SimMem m, u32 off, u8* buf, u32 n) {
    if (m == MEM_PI) {
        u8 img[PI_REG_COUNT * 4];
        for (u32 i = 0; i < PI_REG_COUNT; ++i) put_be32(img + 4 * i, bus.pi[i]);
        const u32 k = clip(off, n, sizeof img);
        std::memcpy(buf, img + off, k);
        return k;
    }
    u32 size, pa;
    const u8* p = mem_bytes(m, size, pa);
    const u32 k = clip(off, n, size);
    if (k) std::memcpy(buf, p + off, k);
    return k;
}

u32 sim_poke(SimMem m, u32 off, const u8* buf, u32 n) {
    if (m == MEM_PI) {
        // The whole register image is read, patched and written back, so a poke that covers part
        // of a word keeps the word's other bytes.
        u8 img[PI_REG_COUNT * 4];
        for (u32 i = 0; i < PI_REG_COUNT; ++i) put_be32(img + 4 * i, bus.pi[i]);
        const u32 k = clip(off, n, sizeof img);
        std::memcpy(img + off, buf, k);
        for (u32 i = 0; i < PI_REG_COUNT; ++i) bus.pi[i] = get_be32(img + 4 * i);
        return k;
    }
    u32 size, pa;
    u8* p = mem_bytes(m, size, pa);
    const u32 k = clip(off, n, size);
    if (!k) return 0;
    std::memcpy(p + off, buf, k);
    // The report lets a CPU whose waiting time is being skipped look at memory again. Monitor RAM
    // is left out because mem_bytes has no CPU address for it.
    if (m != MEM_MONRAM) cpu_mem_written(pa + off, k);
    return k;
}

bool sim_load_emu(const std::string& path, u32 off) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    const std::vector<u8> data{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    sim_poke(MEM_EMU, off, data.data(), static_cast<u32>(data.size()));
    return true;
}

void sim_power_at(u64 t_us, bool on) { sim_schedule(on ? EV_POWER_ON : EV_POWER_OFF, t_us); }

void sim_set_power(bool on) { board_power(on); }

void sim_monram_stuck(s32 off, u8 mask, u8 value) {
    board.stuck_offset = off;
    board.stuck_mask = mask;
    board.stuck_value = value;
}

void sim_emu_stuck(s32 off, u8 mask, u8 value) {
    board.emu_stuck_offset = off;
    board.emu_stuck_mask = mask;
    board.emu_stuck_value = value;
}

}  // namespace qzsim
