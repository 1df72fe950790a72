// The target-control layer on its own against the simulated target: a
// sandboxed local workstation with the stand-in system files, the
// simulation on the virtual clock, the target settings at their defaults.
#pragma once
#include "control/core/ui/keyboard.h"
#include "control/core/link/link.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/resets.h"
#include "control/core/settings.h"
#include "tests/support/harness.h"
#include "control/target/board.h"
#include "control/target/config.h"
#include "control/target/mailbox.h"
#include "control/target/target.h"
#include "platform/dos/dos.h"
#include "tests/support/localhost.h"
#include "platform/sim/board/board.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/simtest.h"
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class TargetTest : public ::testing::Test {
protected:
    Sandbox sb;
    bool begun = false;

    void begin(const std::function<void(qzsim::SimSettings&)>& f = {}) {
        qzsim::SimSettings s = qzsim::sim_test_settings();
        if (f) f(s);
        dos_set_unwind(true);
        localhost_setup(sb.dir());
        for (const char* name : {"kqzn64.cfg", "symcvt1.seq", "mon_n64.kqz"})
            std::filesystem::copy_file(std::string(QZ_BIN_DIR) + "/" + name, sb.dir() + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
        qzsim::sim_test_begin(s);
        begun = true;
        all_defaults();
    }
    void TearDown() override {
        if (begun) qzsim::sim_test_end();
        dos_set_unwind(false);
        qzsim::sim_port_trace_on = false;
    }
    // The board of the simulation's settings, started.
    void start_board(u16 kind = BOARD_IF2, u16 port = 0x300) {
        brd.kind = kind;
        brd.port = port;
        brd.pccard_port = kind == BOARD_PCCARD ? port : 0;
        ASSERT_EQ(board_init(), 0);
    }
    // The monitor started as INIT starts it.
    void boot() {
        start_board();
        monitor_boot_at(1);
        ASSERT_EQ(tgt.initialised, 1);
    }
    void trace_on() {
        qzsim::sim_port_trace.clear();
        qzsim::sim_port_trace_on = true;
    }
    std::vector<qzsim::PortAccess> trace_off() {
        qzsim::sim_port_trace_on = false;
        return qzsim::sim_port_trace;
    }
    // The exit code of a call that ends the program, or -1.
    static int exit_code(const std::function<void()>& f) {
        try {
            f();
        } catch (const ProgramExit& e) {
            return e.code;
        }
        return -1;
    }
};

// One port access for comparisons: kind 0 IN, 1 OUT8, 2 OUT16.
struct Port {
    int kind;
    u16 port;
    u16 value;
    bool operator==(const Port&) const = default;
};

inline std::vector<Port> ports_of(const std::vector<qzsim::PortAccess>& t, bool with_in_values = false) {
    std::vector<Port> v;
    for (const auto& a : t) v.push_back({a.kind, a.port, a.kind == 0 && !with_in_values ? u16(0) : a.value});
    return v;
}

inline void PrintTo(const Port& p, std::ostream* os) {
    *os << (p.kind == 0 ? "IN " : p.kind == 1 ? "OUT8 " : "OUT16 ") << std::hex << p.port << "=" << p.value;
}
