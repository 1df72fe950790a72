// The hardware-break command BH (set, show, BHC clear, BHD disable, BHE
// enable, CAN cancel) and the real-time trace mode command RTM.
//
// Choices made here: BHC, BHD and BHE change the watchpoint in the target
// and are refused while the target runs; BHD with no hardware break set
// changes nothing (there is nothing to keep for BHE); a bit pattern of
// more than 16 bits, a pass count above 65535 or fields out of their order
// are " Illegal data"; a full name pool keeps the watchpoint without its
// command string (" Debug infomation buffers full...").
#include "control/target/hwbrk.h"

#include <cstring>

#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/symbols/store.h"
#include "control/target/target.h"

namespace {
bool at_end() { return *skip_blanks_at(prs.arg_cursor) == 0; }

// Length of the field at p: up to ',' or the end, blanks at its end left out.
size_t field_length(const char* p) {
    size_t n = 0;
    while (p[n] && p[n] != ',') ++n;
    while (n && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
    return n;
}

bool field_is(const char* p, size_t n, const char* word) {
    if (std::strlen(word) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (to_upper(static_cast<u8>(p[i])) != static_cast<u8>(word[i])) return false;
    return true;
}

// The named condition of the field: 0..7, -1 for EXT, -2 when it names none.
int condition_of(const char* p, size_t n) {
    if (field_is(p, n, "EXT")) return -1;
    for (int i = 0; i < HWB_NAMED; ++i)
        if (field_is(p, n, hwb_cond_names[i])) return i;
    return -2;
}

void cancel() {
    hw_break.set = 0;
    hw_break.disabled = 0;
    hw_break.value = 0xFF;
    hwbrk_enable(HWB_WITHDRAW);
}

void refuse_while_running() {
    if (tgt.run_state == TGT_RUNNING) cmd_error(MSG_TARGET_RUNNING);
}
}  // namespace

int bitpat_parse(u16* mask, u16* value) {
    skip_blanks();
    char* p = prs.arg_cursor;
    if (*p != '@') {
        u32 v = parse_expr();
        if (prs.cmd_err || v > 0xFFFF) return 1;
        *mask = 0xFFFF;
        *value = static_cast<u16>(v);
        return 0;
    }
    u32 m = 0;
    int bits = 0;
    for (char* q = p + 1; *q && *q != ',' && *q != ' ' && *q != '\t'; ++q) {
        if (*q == 'X' || *q == 'x') {
            *q = '0';
            m <<= 1;
        } else if (*q == '0' || *q == '1') {
            m = (m << 1) | 1;
        } else {
            return 1;
        }
        if (++bits > 16) return 1;
    }
    if (bits == 0) return 1;
    u32 v = parse_expr();
    if (prs.cmd_err || v > 0xFFFF) return 1;
    *mask = static_cast<u16>(m);
    *value = static_cast<u16>(v);
    return 0;
}

void hwbrk_setup(int mode) {
    skip_blanks();
    if (at_end()) {
        hwbrk_show(mode);
        return;
    }
    refuse_while_running();
    if (*prs.arg_cursor == ',') prs.arg_cursor++;
    skip_blanks();
    const size_t first = field_length(prs.arg_cursor);
    if (field_is(prs.arg_cursor, first, "CAN") && *skip_blanks_at(prs.arg_cursor + first) == 0) {
        cancel();
        return;
    }
    const u32 addr = parse_addr();
    if (prs.cmd_err) cmd_error(MSG_ILLEGAL_ADDRESS);

    int cond = hw_break.cond[HWB_COND_MEM].mask ? HWB_COND_MEM : hw_break.cond[HWB_COND_MR].mask ? HWB_COND_MR : -1;
    u16 mask = 0, value = 0;
    u32 pass = 1;
    bool with_cmd = false;
    int stage = 0;                     // fields in order: 1 condition, 2 pattern, 3 pass count, 4 command
    for (;;) {
        skip_blanks();
        if (*prs.arg_cursor != ',') break;
        prs.arg_cursor++;
        skip_blanks();
        char* p = prs.arg_cursor;
        const size_t n = field_length(p);
        const int named = condition_of(p, n);
        if (stage < 1 && named != -2) {
            if (named >= 0 && hw_break.cond[named].mask == 0) cmd_error(MSG_ILLEGAL_DATA);
            cond = named;
            prs.arg_cursor += n;
            stage = 1;
        } else if (p[0] == '/' && to_upper(static_cast<u8>(p[1])) == 'C' && stage < 4) {
            prs.arg_cursor += 2;
            with_cmd = true;
            break;
        } else if (p[0] == '/' && stage < 3) {
            prs.arg_cursor++;
            pass = parse_number();
            if (prs.cmd_err || pass > 0xFFFF) cmd_error(MSG_ILLEGAL_DATA);
            stage = 3;
        } else if (stage < 2 && p[0] != '/') {
            if (bitpat_parse(&mask, &value)) cmd_error(MSG_ILLEGAL_DATA);
            stage = 2;
        } else {
            cmd_error(MSG_ILLEGAL_DATA);
        }
    }
    if (!with_cmd && !at_end()) cmd_error(MSG_ILLEGAL_DATA);

    // A watchpoint still written into the target comes out before the new one.
    hwbrk_enable(HWB_WITHDRAW);
    const u32 phys = hwbrk_physical(addr);
    u32 handle = 0;
    if (with_cmd && *skip_blanks_at(prs.arg_cursor)) {
        handle = mix_put_string(skip_blanks_at(prs.arg_cursor));
        if (handle == 0) error_msg(MSG_DEBUG_INFO_FULL);
    }
    if (cond >= 0) {
        u16 all = 0;
        for (const hw_cond& c : hw_break.cond) all = static_cast<u16>(all | c.mask);
        mask = static_cast<u16>((mask & ~all) | hw_break.cond[cond].mask);
        value = static_cast<u16>((value & ~all) | hw_break.cond[cond].value);
    }
    hw_break.set = 1;
    hw_break.disabled = 0;
    hw_break.pass = static_cast<u16>(pass);
    hw_break.cmd = handle;
    hw_break.value = value;
    hw_break.mask = mask;
    hw_break.phys = phys & ~7u;
    hw_break.virt = addr;
    hwbrk_enable(HWB_REQUEST);
}

void cmd_bh() {
    const char letter = static_cast<char>(to_upper(static_cast<u8>(*prs.arg_cursor)));
    hw_break_state& h = hw_break;
    switch (letter) {
    case 'C':
        refuse_while_running();
        cancel();
        return;
    case 'D':
        refuse_while_running();
        if (!h.disabled && h.set) {
            h.set = 0;
            h.disabled = 1;
            h.phys_saved = h.phys;
            h.virt_saved = h.virt;
            h.value_saved = h.value;
            h.mask_saved = h.mask;
            h.pass_saved = h.pass;
        }
        hwbrk_enable(HWB_WITHDRAW);
        hwbrk_show(0);
        return;
    case 'E':
        refuse_while_running();
        if (h.disabled) {
            h.disabled = 0;
            h.set = 1;
            h.phys = h.phys_saved;
            h.virt = h.virt_saved;
            h.value = h.value_saved;
            h.mask = h.mask_saved;
            h.pass = h.pass_saved;
            hwbrk_enable(HWB_REQUEST);
        }
        hwbrk_show(0);
        return;
    default:
        hwbrk_setup(0);
    }
}

// The board's hardware break logic is cleared by every board start, so the
// trace unit is never there and the trace mode stays free run.
void cmd_rtm() { error_msg(MSG_NO_TRACE_ON_BOARD); }
