// The target OS's thread list: THREAD (also PS) walks the list of all
// threads that the OS keeps in the program's memory and shows each
// thread's id, priority, name, state, the message queue it waits on and
// where it is in the code.
//
// Notes on behaviour chosen here:
// - The four OS names are looked up with the evaluator's underscore rules
//   (the ELF loader stores every global with a leading '_').
// - A running target is refused before the OS functions' first
//   instructions are read (the order of the two messages stays: a missing
//   name first).
// - The walk ends at the tail sentinel, and with message 34 after 1024
//   threads, at a thread seen before, at a next pointer that is not
//   word-aligned, or at a record that cannot be read.
// - A thread or a queue is named by the one rule for the name of an
//   address (sym_search_addr: a typed global before an untyped one, any
//   before a section's, then the first in character order), as K and the
//   disassembler name it; a name that begins with "__" is not passed over
//   (the OS's own queues have such names).
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/store.h"
#include "control/target/bpoint.h"
#include "control/target/memaccess.h"
#include "control/target/target.h"
#include "control/target/target_state.h"
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The OS's thread record: its size and the offsets of the fields used.
constexpr u32 THREAD_SIZE = 432;
namespace thread_off {
constexpr int PRIORITY = 0x04;
constexpr int QUEUE = 0x08;            // the queue word the thread waits on
constexpr int NEXT = 0x0C;             // next in the list of all threads
constexpr int STATE = 0x10;            // u16
constexpr int FLAGS = 0x12;            // u16
constexpr int ID = 0x14;
constexpr int FP = 0x18;
constexpr int SP = 0xF4;               // low word of the saved SP's 64-bit slot
constexpr int PC = 0x11C;
}  // namespace thread_off

constexpr int THREAD_WALK_MAX = 1024;

constexpr int STATE_RUNNING = 2, STATE_WAITING = 3, STATE_UNKNOWN = 4;
constexpr const char* state_names[] = {"STOPPED ", "RUNNABLE", "RUNNING ", "WAITING ", "????????"};

// The first instructions of a function that saves its return address.
constexpr u32 ADDIU_SP_SP = 0x27BD;    // addiu sp,sp,imm (top half)
constexpr u32 SW_RA_SP = 0xAFBF;       // sw ra,off(sp)
constexpr int NO_OFFSET = 0x10000;

struct os_thread {
    s32 priority = 0;
    u32 queue = 0;
    u32 next = 0;
    u16 state = 0;
    u16 flags = 0;
    s32 id = 0;
    u32 fp = 0;
    u32 sp = 0;
    u32 pc = 0;
};

// A function where a waiting thread sits, and where it saved its caller's
// return address in its frame.
struct os_wait_fn {
    u32 addr = 0;
    int ra_offset = NO_OFFSET;
};

constexpr int NAME_SIZE = LINE_SIZE;

// The used fields of a record read from the target, in host order.
os_thread thread_swap(const u8* rec) {
    os_thread t;
    t.priority = static_cast<s32>(value_of_bytes(rec + thread_off::PRIORITY, 4));
    t.queue = value_of_bytes(rec + thread_off::QUEUE, 4);
    t.next = value_of_bytes(rec + thread_off::NEXT, 4);
    t.state = static_cast<u16>(value_of_bytes(rec + thread_off::STATE, 2));
    t.flags = static_cast<u16>(value_of_bytes(rec + thread_off::FLAGS, 2));
    t.id = static_cast<s32>(value_of_bytes(rec + thread_off::ID, 4));
    t.fp = value_of_bytes(rec + thread_off::FP, 4);
    t.sp = value_of_bytes(rec + thread_off::SP, 4);
    t.pc = value_of_bytes(rec + thread_off::PC, 4);
    return t;
}

// Where the function keeps the return address: the instruction after an
// `addiu sp,sp,imm` at its start, else its first one, must be `sw ra,off(sp)`.
int ra_offset_of(u32 fn) {
    u32 w = 0;
    if (tgt_try_read(fn, 4, &w) != ACC_OK) return NO_OFFSET;
    if ((w >> 16) == ADDIU_SP_SP && tgt_try_read(fn + 4, 4, &w) != ACC_OK) return NO_OFFSET;
    if ((w >> 16) != SW_RA_SP) return NO_OFFSET;
    return static_cast<s16>(w & 0xFFFF);
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The name of the global that starts at an address (in queue form also 4
// bytes past a global's start, the queue's second word: "full"); 0 when
// there is none. Of several globals there, the name is the address's name
// as K and the disassembler give it (sym_search_addr).
int data_name_of(u32 address, int queue_form, char (&out)[NAME_SIZE]) {
    out[0] = 0;
    const int pos = sym_search_addr(address);
    if (pos == 0) return 0;
    const g_symbol g = sym_record(sym_index(static_cast<u32>(pos - 1)));
    bool full = false;
    if (g.value != address) {
        if (!queue_form || g.value + 4 != address) return 0;
        full = true;
    }
    mix_get_string(g.name, out, NAME_SIZE);
    if (queue_form) {
        const size_t n = std::strlen(out);
        if (n + 4 > sizeof out) out[sizeof out - 4] = 0;
        std::strcat(out, full ? "(F)" : "(E)");
        out[0] = ' ';
    }
    return 1;
}

// Where the thread is in the code: the PC for the running one; otherwise
// its saved PC, or, inside one of the two waiting functions, its caller's
// return address from the saved frame.
u32 thread_where(const os_thread& t, int state, const os_wait_fn (&waits)[2]) {
    if (state == STATE_RUNNING) return reg_copy.gpr[REG_PC];
    const int pos = sym_search_addr(t.pc);
    if (pos == 0) return t.pc;
    const u32 in = sym_record(sym_index(static_cast<u32>(pos - 1))).value;
    for (const os_wait_fn& f : waits) {
        if (in != f.addr || f.ra_offset == NO_OFFSET) continue;
        u32 ra = 0;
        return tgt_try_read(t.sp + static_cast<u32>(f.ra_offset), 4, &ra) == ACC_OK ? ra : t.pc;
    }
    return t.pc;
}

// One line; 1 when the paging asked to stop.
int thread_show(const os_thread& t, u32 address, bool all, const os_wait_fn (&waits)[2]) {
    char name[NAME_SIZE];
    if (data_name_of(address, 0, name))
        name[0] = '&';
    else
        buf_format(name, sizeof name, "%8lx", address);
    int state = STATE_UNKNOWN;
    for (int b = 0; b < STATE_UNKNOWN; ++b)
        if (t.state & (1u << b)) {
            state = b;
            break;
        }
    char queue[NAME_SIZE] = "";
    if (state == STATE_WAITING) data_name_of(t.queue, 1, queue);
    const u32 where = thread_where(t, state, waits);
    if (!all && (t.id == 0 || starts_with(name, "&LEO"))) return 0;
    if (page_newline()) return 1;
    put_format("%4ld %3ld %-19s %9s%-20s ", t.id, t.priority, name, state_names[state], queue);
    bp_print_where(where);
    return 0;
}

}  // namespace

void cmd_thread() {
    skip_blanks();
    const bool all = match_keyword("ALL") == 0;
    u32 active = 0, tail = 0;
    os_wait_fn waits[2];
    if (!sym_value_by_name("__osActiveQueue", &active) || !sym_value_by_name("__osThreadTail", &tail) ||
        !sym_value_by_name("osRecvMesg", &waits[0].addr) || !sym_value_by_name("osSendMesg", &waits[1].addr))
        cmd_error(MSG_COMMAND_ERROR);
    if (tgt.run_state == TGT_RUNNING) cmd_error(MSG_TARGET_RUNNING);
    for (os_wait_fn& f : waits) f.ra_offset = ra_offset_of(f.addr);

    con_puts("\n PID Pri Thread\t\t      Status   Queue\t\t   Address");
    expr.page_count = 0;
    u32 addr = 0;
    if (tgt_try_read(active, 4, &addr) != ACC_OK) cmd_error(MSG_COMMAND_ERROR);
    std::vector<u32> seen;
    while (addr != tail) {
        if (seen.size() >= THREAD_WALK_MAX || (addr & 3) || std::find(seen.begin(), seen.end(), addr) != seen.end())
            cmd_error(MSG_COMMAND_ERROR);
        seen.push_back(addr);
        u8 rec[THREAD_SIZE];
        int failed = ACC_OK;
        {
            access_probe probe;
            tgt_read_block(rec, addr, THREAD_SIZE);
            failed = probe.error();
        }
        if (failed != ACC_OK) cmd_error(MSG_COMMAND_ERROR);
        const os_thread t = thread_swap(rec);
        if (thread_show(t, addr, all, waits)) return;
        addr = t.next;
    }
}
