// NET: shows and changes the PC's Internet address and subnet mask, kept
// as a 15-byte record in CMOS RAM registers 0x71 to 0x7F, through a short
// dialog on the console.
#include "control/core/commands.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/ui/keyboard.h"
#include "control/core/net_cmd.h"
#include "platform/sim/port/port.h"
#include <cstring>

namespace {
constexpr int CMOS_INDEX = 0x70, CMOS_DATA = 0x71;
constexpr int NET_REG0 = 0x71;         // byte i of the record is register NET_REG0 + i
constexpr int ADDR_AT = 10;            // bytes 10-13: the address, most significant first
constexpr int PREFIX_AT = 14;          // bits 0-4 the prefix length, bits 5-7 the checksum
constexpr u8 PREFIX_BITS = 0x1F;
constexpr int LINE_MAX = 16;
// Said after the dialog when the written record does not read back.
constexpr const char* NET_NOT_KEPT = "\n The settings were not kept";
constexpr int KEY_CTRL_C_CHAR = 3, KEY_BS_CHAR = 8, KEY_CR_CHAR = 13, KEY_ESC_CHAR = 27;

enum class step { address, address_sure, mask, mask_sure, write, done };

void show_address(const u8* rec) {
    put_format("\nIP address = %03d.%03d.%03d.%03d", rec[ADDR_AT], rec[ADDR_AT + 1], rec[ADDR_AT + 2],
               rec[ADDR_AT + 3]);
}

void show_mask(int prefix, const char* after) {
    u32 m = prefix_mask(prefix);
    put_format("\nsubnet mask = %03d.%03d.%03d.%03d", (m >> 24) & 0xFF, (m >> 16) & 0xFF, (m >> 8) & 0xFF, m & 0xFF);
    con_puts(after);
}

// One key of a question, upper-cased; printable keys are echoed.
int ask_key(const char* question) {
    con_puts(question);
    int k = key_wait() & 0xFF;
    if (k >= 'a' && k <= 'z') k -= 'a' - 'A';
    if (k >= 0x20 && k < 0x7F) con_putc(k);
    return k;
}

// Asks until Y, N or ESC: the answer.
int ask_sure(const char* question) {
    for (;;) {
        int k = ask_key(question);
        if (k == 'Y' || k == 'N' || k == KEY_ESC_CHAR) return k;
    }
}
}  // namespace

u32 prefix_mask(int n) {
    if (n <= 0) return 0;
    if (n >= 32) return 0xFFFFFFFFu;
    return ~((1u << (32 - n)) - 1u);
}

int net_sum(const u8* rec) {
    int sum = 0;
    for (int i = 0; i < PREFIX_AT; ++i) sum += rec[i];
    return sum % 8;
}

int net_fields(const char* line, s64 out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = 0;
    const char* p = line;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p != '.') break;      // the fields still missing count 0
            ++p;
            if (!*p) return 0;         // empty at the end of the line
        }
        bool neg = *p == '-';
        if (neg) ++p;
        s64 v = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits) v = v * 10 + (*p - '0');
        if (neg && !digits) return 0;  // a '-' alone
        if (*p && *p != '.') return 0; // a '-' after digits
        out[i] = neg ? -v : v;
        if (i == 3) break;             // text after the fourth field is ignored
    }
    return 1;
}

int net_mask_prefix(const s64 f[4]) {
    int prefix = 0;
    bool zero_seen = false;
    for (int i = 0; i < 4; ++i) {
        if (f[i] < 0 || f[i] > 255) return -1;
        for (int b = 7; b >= 0; --b) {
            if ((f[i] >> b) & 1) {
                if (zero_seen) return -1;
                ++prefix;
            } else {
                zero_seen = true;
            }
        }
    }
    // Prefix 32 does not fit the record's five bits.
    return prefix > 31 ? -1 : prefix;
}

int net_getline(char* buf) {
    int n = 0;
    for (;;) {
        int k = key_wait() & 0xFF;
        if (k == KEY_CTRL_C_CHAR) {
            con_puts("\n");
            abort_to_loop();
        }
        if (k == KEY_CR_CHAR) break;
        if (k == KEY_BS_CHAR) {
            if (n > 0) {
                --n;
                con_puts("\b \b");
            }
            continue;
        }
        if ((k >= '0' && k <= '9') || k == '.' || k == '-') {
            buf[n++] = static_cast<char>(k);
            con_putc(k);
            if (n == LINE_MAX) break;
        }
    }
    buf[n] = 0;
    return n;
}

void cmos_read_net(u8* rec) {
    for (int i = 0; i < NET_RECORD; ++i) {
        out8(CMOS_INDEX, static_cast<u8>(NET_REG0 + i));
        rec[i] = in8(CMOS_DATA);
    }
}

void cmos_write_net(const u8* rec) {
    for (int i = 0; i < NET_RECORD; ++i) {
        out8(CMOS_INDEX, static_cast<u8>(NET_REG0 + i));
        out8(CMOS_DATA, rec[i]);
    }
}

void cmd_net() {
    u8 rec[NET_RECORD];
    cmos_read_net(rec);
    if (net_sum(rec) != rec[PREFIX_AT] >> 5) {
        con_puts("\n This adapter is not \"NETWORK Adaptor\"");
        return;
    }
    u8 work[NET_RECORD];
    std::memcpy(work, rec, sizeof work);
    char line[LINE_MAX + 1];
    s64 f[4];
    step at = step::address;
    while (at != step::done) {
        switch (at) {
        case step::address:
            show_address(work);
            con_puts("\nIP address = ");
            if (!net_getline(line)) {
                at = step::mask;
            } else if (!net_fields(line, f)) {
                con_puts("\nInvaild data");
            } else {
                for (int i = 0; i < 4; ++i) work[ADDR_AT + i] = static_cast<u8>(f[i] & 0xFF);
                at = step::address_sure;
            }
            break;
        case step::address_sure: {
            con_puts("\nIP is");
            show_address(work);
            int k = ask_sure("\nSure(Y/N): ");
            at = k == 'Y' ? step::mask : k == 'N' ? step::address : step::done;
            break;
        }
        case step::mask: {
            show_mask(work[PREFIX_AT] & PREFIX_BITS, "");
            con_puts("\nsubnet mask = ");
            int prefix = -1;
            if (!net_getline(line)) {
                at = step::write;
            } else if (!net_fields(line, f) || (prefix = net_mask_prefix(f)) < 0) {
                con_puts("\nInvaild data");
            } else {
                work[PREFIX_AT] = static_cast<u8>(prefix);
                at = step::mask_sure;
            }
            break;
        }
        case step::mask_sure: {
            con_puts("\nMASK is");
            show_mask(work[PREFIX_AT] & PREFIX_BITS, "\n");
            int k = ask_sure("\nSure(Y/N): ");
            at = k == 'Y' ? step::write : k == 'N' ? step::mask : step::done;
            break;
        }
        case step::write: {
            int k = ask_sure("\n All data write ?(Y/N): ");
            if (k == 'Y') {
                work[PREFIX_AT] = static_cast<u8>((work[PREFIX_AT] & PREFIX_BITS) | net_sum(work) << 5);
                std::memcpy(rec, work, sizeof rec);
                cmos_write_net(rec);
                // Read back: a record that did not stay is said, not
                // taken for written.
                u8 back[NET_RECORD];
                cmos_read_net(back);
                if (std::memcmp(back, rec, sizeof back) != 0) con_puts(NET_NOT_KEPT);
                at = step::done;
            } else {
                at = k == 'N' ? step::address : step::done;
            }
            break;
        }
        case step::done:
            break;
        }
    }
}
