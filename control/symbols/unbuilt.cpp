// Commands of the symbols subsystem and its neighbours that are not in
// place yet: each reports message 34. The comment above each group names
// the file that replaces it; control/DESIGN.md says what goes there.
#include "control/symbols/symbols.h"
#include "control/core/cmdloop.h"
#include "control/symbols/hooks.h"

// The line assembler (A): control/target/disasm/asm.cpp.
void cmd_assemble() { cmd_invalid(); }

// The code window commands (U, V, UPUSH, UPOP, UEND): control/core/code_cmd.cpp;
// the code window's start in disassembly: control/core/codewin.cpp.
void cmd_unasm() { cmd_invalid(); }
void cmd_view() { cmd_invalid(); }
void cmd_upush() { cmd_invalid(); }
void cmd_upop() { cmd_invalid(); }
void cmd_uend() { cmd_invalid(); }
void code_window_start() {}

// The C type and value display (?, VAL, DEF, #DEFINE): expr/display.cpp.
void cmd_val() { cmd_invalid(); }
void cmd_def() { cmd_invalid(); }

// The watch window (W, Y, INS): control/core/watch.cpp.
void cmd_watch() { cmd_invalid(); }
void cmd_watch_y() { cmd_invalid(); }
void cmd_ins() { cmd_invalid(); }

// The watch window, as the load command reaches it: control/core/watch.cpp.
void watch_clear_all() {}

// The value display's fetch form and the DEF text macros: expr/display.cpp.
// Until then the fetch form reads the value as the display will (forms 0
// and 1 print nothing), and no text macro is defined.
#include "common/bytes.h"
#include "control/symbols/chains.h"
#include "control/symbols/expr/eval.h"
#include "control/target/target_state.h"

void value_print(eval_value* v, int form) {
    expr.fetch_kind = 0;
    expr.fetch_value = 0;
    if (form != 2) return;
    const int saved_error = tgt.access_error;
    tgt.access_error = 0;
    const eval_memory& mem = eval_mem();
    eval_value copy = *v;
    const u32 r = type_basic(&copy);
    u32 regv = 0;
    const u32 place = var_address(v, &regv);
    const bool in_reg = (v->cls & 0xFF) == SK_REGISTER;
    auto read = [&](u32 size) -> u32 {
        if (in_reg) return size == 1 ? regv & 0xFF : size == 2 ? regv & 0xFFFF : regv;
        return size == 1 ? mem.read_byte(place) : size == 2 ? mem.read_half(place) : mem.read_word(place);
    };
    auto basic = [&](u32 code) -> u32 {
        switch (basic_rows[code & BT_ROW].cls) {
        case 2: return static_cast<u32>(static_cast<s32>(static_cast<s8>(read(1))));
        case 8: return read(1);
        case 4: return static_cast<u32>(static_cast<s32>(static_cast<s16>(read(2))));
        case 10: return read(2);
        default: return read(4);
        }
    };
    if (r == TK_FUNCTION) {
        // nothing fetched
    } else if (r == TK_ENUM) {
        const u32 base = chains.enum_base;
        expr.fetch_value = base >= BT_BASIC && base < 256 && !(base & BT_POINTER) ? basic(base) : read(4);
        expr.fetch_kind = 1;
    } else if (v->bitfield) {
        const u32 width = v->bitfield >> 8, pos = v->bitfield & 0xFF;
        const u32 mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
        u32 value;
        if (v->cls & VC_INT) {
            value = v->value & mask;
        } else {
            const u32 word = in_reg ? regv : mem.read_word(place & ~3u) >> (8 * (place & 3));
            value = pos >= 32 ? 0 : (word >> pos) & mask;
            if ((chain_mcc(v->type) & 0x7F) == 2 && width > 0 && width < 32 && (value >> (width - 1) & 1))
                value |= ~mask;
        }
        expr.fetch_value = value;
        expr.fetch_kind = 1;
    } else if ((r & BT_POINTER) || r == TK_POINTER || r == TK_STRING || r == TK_AGGREGATE) {
        u8 tag = 0;
        const bool desc = chain_desc(copy.type, &tag, 1) > 0;
        if (r == TK_AGGREGATE && desc && tag == DT_ARRAY) {
            expr.fetch_value = place;
            expr.fetch_kind = 2;
        } else if (r != TK_AGGREGATE) {
            expr.fetch_value = (v->cls & VC_ADDR) ? v->value : read(4);
            expr.fetch_kind = 2;
        }
    } else {
        const int cls = basic_rows[r & BT_ROW].cls;
        if (cls != 0 && cls != 14 && cls != 15) {
            if ((v->cls & VC_INT) && !v->bitfield) expr.fetch_value = cls == 10 ? v->value & 0xFFFF : v->value;
            else expr.fetch_value = basic(r);
            expr.fetch_kind = 1;
        }
    }
    tgt.access_error = saved_error;
}

const char* def_expand(const char* text) { return text; }
