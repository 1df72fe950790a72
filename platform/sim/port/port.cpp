// The port layer in front of the simulated board: bring the simulation up
// to the clock, make the access, record it, charge its cost.
#include "platform/sim/port/port.h"
#include "platform/cmos/cmos.h"
#include "platform/sim/board/board.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/sim.h"

using namespace qzsim;

namespace {

void before_access() {
    if (!sim_run.set_up) sim_setup_from_env();
    sim_sync();
}

void after_access(u16 port, u16 value, u8 kind) {
    if (sim_port_trace_on) sim_port_trace.push_back({sim_now(), port, value, kind});
    sim_charge_access();
}

}  // namespace

std::uint8_t in8(std::uint16_t port) {
    if (cmos_port(port)) return cmos_in8(port);   // the PC's own CMOS RAM, not the board
    before_access();
    u8 v;
    if (!board_in(port, v)) ++sim_counters.port_unknown;
    ++sim_counters.port_ins;
    after_access(port, v, 0);
    return v;
}

void out8(std::uint16_t port, std::uint8_t v) {
    if (cmos_port(port)) return cmos_out8(port, v);
    before_access();
    if (!board_out(port, v)) ++sim_counters.port_unknown;
    ++sim_counters.port_outs;
    after_access(port, v, 1);
}

void out16(std::uint16_t port, std::uint16_t v) {
    before_access();
    const bool lo = board_out(port, static_cast<u8>(v));
    const bool hi = board_out(static_cast<u16>(port + 1), static_cast<u8>(v >> 8));
    if (!lo || !hi) ++sim_counters.port_unknown;
    ++sim_counters.port_outs;
    after_access(port, v, 2);
}

void pccard_int2f(Int2fRegs& r) {
    if (!sim_run.set_up) sim_setup_from_env();
    if (r.ax != 0xF0FF || r.bx != 0x5158) return;
    const PcCardAnswer a = board_pccard_answer();
    if (a.cx != 0x585A) return;
    r.cx = a.cx;
    r.dx = a.dx;
}

bool sim_idle() { return sim_catch_up_idle(); }
