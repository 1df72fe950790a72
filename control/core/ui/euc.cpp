// EUC-JP to Shift-JIS conversion of source lines, byte by byte.
//
// Notes on behaviour chosen here:
// - A source file is outside data: a pair is converted only when both of
//   its bytes lie in 0xA1-0xFE (half-width katakana after 0x8E: 0xA1-0xDF).
//   Any other pair leaves its blank placeholder; a second byte below 0x80
//   is then taken as a new byte of its own, so that no ASCII character is
//   swallowed, and any other second byte is dropped.
// - The third byte of a JIS X 0212 sequence (0x8F) is dropped through a
//   flag of its own, whatever its value.
// - A character whose second byte would fall past the line's end is
//   dropped and its placeholder kept: never half a character, never a
//   write past the line. Nothing is written without room.
#include "control/core/ui/euc.h"

euc_state euc;

namespace {
constexpr u8 SS2 = 0x8E;               // single shift two: half-width katakana follows
constexpr u8 SS3 = 0x8F;               // single shift three: a JIS X 0212 pair follows
constexpr u8 FORM_FEED = 0x0C;

constexpr bool pair_byte(u8 c) { return c >= 0xA1 && c <= 0xFE; }
constexpr bool kana_byte(u8 c) { return c >= 0xA1 && c <= 0xDF; }
}  // namespace

void euc_defaults() { euc = {}; }

void euc_reset() { euc = {}; }

u16 euc_pair_to_sjis(u8 b1, u8 b2) {
    const int j1 = b1 & 0x7F, j2 = b2 & 0x7F;
    int trail = (j1 & 1) ? j2 + 0x1F : j2 + 0x7D;
    if (trail >= 0x7F) ++trail;
    int lead = (j1 - 0x21) / 2 + 0x81;
    if (lead > 0x9F) lead += 0x40;
    return static_cast<u16>((lead & 0xFF) << 8 | (trail & 0xFF));
}

bool euc_plain(u8) {
    if (euc.skip) {
        euc.skip = false;
        return false;
    }
    euc.lead = 0;
    euc.placed = false;
    return true;
}

int euc_byte(u8 c, u8* out, int room) {
    if (euc.skip) {
        euc.skip = false;
        return 0;
    }
    if (euc.lead) {
        const u8 lead = euc.lead;
        const bool placed = euc.placed;
        euc.lead = 0;
        euc.placed = false;
        if (c >= 0x80) {
            if (lead == SS2) {
                if (placed && kana_byte(c)) out[-1] = c;
            } else if (lead == SS3) {
                euc.skip = true;
            } else if (pair_byte(lead) && pair_byte(c) && placed && room >= 1) {
                const u16 s = euc_pair_to_sjis(lead, c);
                out[-1] = static_cast<u8>(s >> 8);
                out[0] = static_cast<u8>(s);
                return 1;
            }
            return 0;
        }
        // A byte below 0x80 ends the sequence and stands for itself.
    }
    if (c >= 0x80) {
        euc.lead = c;
        if (room < 1) return 0;
        out[0] = ' ';
        euc.placed = true;
        return 1;
    }
    if (c == FORM_FEED || room < 1) return 0;
    out[0] = c;
    return 1;
}
