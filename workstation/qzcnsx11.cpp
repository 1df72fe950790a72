/*
 * Turns a key press or release into the code, character and shift state to send. The caller keeps
 * mods between calls: modifier keys change it and send nothing, and each result carries a copy.
 * Releases are never sent.
 */
#include "workstation/qzcnsx11.h"
#include "common/wire.h"

namespace qzterm {

namespace {
std::uint8_t modifier_bit(std::uint32_t sym) {
    switch (sym) {
    case SYM_SHIFT_L:
    case SYM_SHIFT_R: return KS_SHIFT;
    case SYM_CONTROL_L:
    case SYM_CONTROL_R: return KS_CTRL;
    case SYM_ALT_L:
    case SYM_ALT_R: return KS_GRPH;
    default: return 0;
    }
}
}  // namespace

bool key_is_modifier(std::uint32_t sym) { return modifier_bit(sym) != 0; }

key_map_result map_key(bool press, std::uint32_t sym, std::uint8_t lookup, std::uint8_t& mods) {
    std::uint8_t bit = modifier_bit(sym);
    if (!press) {
        // For an ordinary key bit is 0, so its release leaves mods as it was.
        mods = static_cast<std::uint8_t>(mods & ~bit);
        return {false, 0, 0, mods};
    }
    if (bit) {
        mods |= bit;
        return {false, 0, 0, mods};
    }
    // Starts as a plain character with code 0; the cases below set a code, and some also clear the
    // character.
    key_map_result r{true, lookup, 0, mods};
    switch (sym) {
    case SYM_HOME: r.code = KC_HOME; r.asc = 0; break;
    case SYM_LEFT: r.code = KC_LEFT; break;
    case SYM_UP: r.code = KC_UP; break;
    case SYM_RIGHT: r.code = KC_RIGHT; break;
    case SYM_DOWN: r.code = KC_DOWN; break;
    case SYM_PRIOR: r.code = KC_PGUP; r.asc = 0; break;
    case SYM_NEXT: r.code = KC_PGDN; r.asc = 0; break;
    case SYM_END:
    case SYM_HELP: r.code = KC_END; r.asc = 0; break;
    case SYM_INSERT: r.code = KC_INS; break;
    case SYM_DELETE:
    case SYM_KP_DELETE: r.code = KC_DEL; r.asc = 0; break;
    default:
        if (sym >= SYM_F1 && sym < SYM_F1 + 10) {
            r.code = static_cast<std::uint8_t>(KC_F1 + (sym - SYM_F1));
            r.asc = 0;
        } else if (sym >= SYM_F1 + 10 && sym < SYM_F1 + 20) {
            // F11..F20 go as shifted keys; the modifiers held stay as they are.
            r.code = static_cast<std::uint8_t>(KC_SHIFT_F1 + (sym - SYM_F1 - 10));
            r.asc = 0;
            // Replaces the held modifiers in this result only: F13 goes as KC_SHIFT_F1 + 2 with
            // KS_SHIFT alone, even with Ctrl down.
            r.shift = KS_SHIFT;
        } else {
            // A key with neither a code nor a character is dropped here.
            r.send = lookup != 0;
            if ((mods & KS_CTRL) && r.asc == 0x1D) r.asc = '5';
        }
    }
    return r;
}

}  // namespace qzterm
