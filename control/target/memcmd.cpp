// The memory commands: D (dump), E (enter), M (move), F (fill), S (search),
// C (compare), H (value in several radixes), PI and PO (exact-width
// accesses for I/O registers).
//
// Notes on behaviour chosen here:
// - F writes whole elements: with several values (or a 32-bit one) the
//   element that reaches or passes the end is written in full, so up to
//   three bytes past the end may change ("FD 100,105" writes 100 and 104).
// - S reports only matches that lie wholly inside the range as typed (for
//   W and D the end is not rounded down first, so that the element that
//   ends the range is searched as well).
// - H with one value shows the double whose low word is 0.
// - C stops at the first byte that either range cannot give, after the
//   differences before it, with " Illegal address": bytes that could not be
//   read are never reported as equal.
#include "control/target/memcmd.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/ui/conring.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/ui/keyboard.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/watch.h"
#include "control/core/ui/screen.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/expr/reals.h"
#include "control/target/config.h"
#include "control/target/memaccess.h"
#include "control/target/target.h"

namespace {

constexpr int MAX_VALUES = 16;

struct memcmd_private {
    dump_request dump_req;             // the continuation state of the next D
    u32 dump_next = 0;                 // the address after the last D line
    u32 enter_next = 0;                // the address after the last E entry
    u8 sjis_held = 0;                  // a Shift-JIS lead byte waiting for its trail byte
};
memcmd_private own;

// Dump formats and elements per line by radix index + kind index (B 0, W 1, D 2).
const char* const dump_fmt[9] = {"%02lx ", "%04lx ", "%08lx ", "%4ld ", "%6ld ",
                                 "%11ld ", "%03lo ", "%06lo ", "%011lo "};
const int dump_per_line[9] = {16, 8, 4, 8, 4, 4, 8, 4, 4};

// The element-kind letter of the command: the character after the
// command's first `name_letters` letters, when it is one of `kinds`. The
// arguments follow it; any other character is left unread (it begins the
// arguments) and the kind is 'B'.
char parse_kind(const char* kinds, int name_letters) {
    char* p = skip_blanks_at(con.cmd_buf) + name_letters;
    u8 c = to_upper(static_cast<u8>(*p));
    char kind = 'B';
    if (c && std::strchr(kinds, c)) {
        kind = static_cast<char>(c);
        p++;
    }
    prs.arg_cursor = p;
    con.size_letter = kind;
    return kind;
}

int kind_size(char kind) {
    switch (kind) {
    case 'W': return 2;
    case 'D': case 'S': return 4;
    case 'L': return 8;
    default: return 1;
    }
}

bool at_end() { return *skip_blanks_at(prs.arg_cursor) == 0; }

u32 read_sized(int size, u32 a) {
    if (size == 1) return tgt_read_byte(a);
    if (size == 2) return tgt_read_half(a);
    return tgt_read_word(a);
}

void write_sized(int size, u32 a, u32 v) {
    if (size == 1)
        tgt_write_byte(a, static_cast<u8>(v));
    else if (size == 2)
        tgt_write_half(a, static_cast<u16>(v));
    else
        tgt_write_word(a, v);
}

// Bytes of a PC-order element (of at most 4 bytes) in target memory order.
void element_bytes(u32 v, int size, u8* out) {
    size = std::min(size, 4);
    for (int i = 0; i < size; ++i) {
        int shift = tcfg.byte_swap ? 8 * (size - 1 - i) : 8 * i;
        out[i] = static_cast<u8>(v >> shift);
    }
}

// The display text of size bytes (target order) of a value.
void chars_of(u32 v, int size, char* text) {
    u8 b[4];
    element_bytes(v, size, b);
    dump_char_reset();
    for (int i = 0; i < size; ++i) dump_char(text, i, b[i]);
    text[size] = 0;
}

// ------------------------------------------------------------ value lists

struct value_list {
    u64 v[MAX_VALUES];
    int n;
};

// Reads the values at the cursor for kind. 0 on success.
int parse_value_list(char kind, value_list& out) {
    out.n = 0;
    skip_blanks();
    if (kind == 'B' && *prs.arg_cursor == '\'') {
        const char* p = prs.arg_cursor + 1;
        while (*p && *p != '\'') {
            if (out.n == MAX_VALUES) return 1;
            out.v[out.n++] = static_cast<u8>(*p++);
        }
        if (*p != '\'') return 1;
        prs.arg_cursor = const_cast<char*>(p + 1);
        return at_end() ? 0 : 1;
    }
    for (;;) {
        skip_blanks();
        if (*prs.arg_cursor == 0 || *prs.arg_cursor == '/') break;
        if (out.n == MAX_VALUES) return 1;
        u64 v = 0;
        if (kind == 'L' || kind == 'S') {
            double d = 0;
            parse_float(&d);
            if (prs.cmd_err) return 1;
            std::memcpy(&v, &d, sizeof v);
            if (kind == 'S') {
                u8 in[8], f[4];
                put_le(in, v, 8);
                dbl_to_flt(in, f);
                v = get_le(f, 4);
            }
        } else {
            v = parse_expr();
            if (prs.cmd_err) return 1;
        }
        out.v[out.n++] = v;
        skip_blanks();
        if (*prs.arg_cursor == ',') {
            prs.arg_cursor++;
            if (at_end()) return 1;
        } else if (*prs.arg_cursor != 0 && *prs.arg_cursor != '/') {
            return 1;
        }
    }
    return out.n == 0 ? 1 : 0;
}

}  // namespace

u32 enter_values_write(char kind, u32 addr, int* failure) {
    auto failed = [&](msg_no n) {
        prs.cmd_err = 0;
        if (failure)
            *failure = n;
        else
            error_msg(n);
        return addr;
    };
    if (failure) *failure = 0;
    value_list vl;
    if (parse_value_list(kind, vl) != 0) return failed(MSG_ILLEGAL_DATA);
    int size = kind_size(kind);
    prs.cmd_err = 0;
    for (int i = 0; i < vl.n; ++i) {
        u32 v = static_cast<u32>(vl.v[i]);
        switch (kind) {
        case 'B': write_byte_verify(addr, static_cast<u8>(v)); break;
        case 'W': write_half_verify(addr, static_cast<u16>(v)); break;
        case 'L': write_double(addr, vl.v[i]); break;
        default: write_word_verify(addr, v); break;
        }
        if (prs.cmd_err) {
            watch_redraw();
            return failed(MSG_VERIFY_ERROR);
        }
        addr += static_cast<u32>(size);
    }
    watch_redraw();
    return addr;
}

namespace {

// The current value of one E line ("????" when it cannot be read).
void enter_show(char kind, u32 addr) {
    tgt.access_error = ACC_OK;
    char text[8];
    char real[real_text_size(15)];
    if (kind == 'S') {
        u32 w = tgt_read_word(addr);
        if (tgt.access_error) {
            con_puts("????");
            return;
        }
        double_to_text(single_to_double(w), real, 6);
        con_put_indented(real);
        return;
    }
    if (kind == 'L') {
        u64 bits = read_double(addr);
        if (tgt.access_error) {
            con_puts("????");
            return;
        }
        double_to_text(bits, real, 15);
        con_put_indented(real);
        return;
    }
    int size = kind_size(kind);
    u32 v = read_sized(size, addr);
    if (tgt.access_error) {
        con_puts("????");
        return;
    }
    chars_of(v, size, text);
    if (size == 1)
        put_format("'%1s' %03lo %4ld %02lx", text, v, static_cast<s32>(static_cast<s8>(v)), v);
    else if (size == 2)
        put_format("'%2s' %06lo %6ld %04lx", text, v, static_cast<s32>(static_cast<s16>(v)), v);
    else
        put_format("'%4s' %011lo %11ld %08lx", text, v, v, v);
}

void enter_memory(char kind, u32 addr) {
    static const char* const headers[] = {
        "asc oct  dec hex data", " asc   oct    dec  hex   data",
        "  asc      oct         dec       hex       data", "       float            data",
        "             float                data"};
    int h = kind == 'W' ? 1 : kind == 'D' ? 2 : kind == 'S' ? 3 : kind == 'L' ? 4 : 0;
    u32 size = static_cast<u32>(kind_size(kind));
    put_format("\naddress  ");
    con_puts(headers[h]);
    for (;;) {
        put_format("\n%08lx ", addr);
        enter_show(kind, addr);
        con_puts("  ");
        if (!next_command_line(1)) break;
        std::strcpy(con.cmd_buf, con.input_line);
        prs.arg_cursor = con.cmd_buf;
        skip_blanks();
        prs.cmd_err = 0;
        if (*prs.arg_cursor == 0) {
            addr += size;
        } else if (*prs.arg_cursor == '.') {
            break;
        } else if (*prs.arg_cursor == '/') {
            prs.arg_cursor++;
            u32 a = parse_expr();
            if (prs.cmd_err || !at_end()) {
                prs.cmd_err = 0;
                error_msg(MSG_ILLEGAL_ADDRESS);
            } else {
                addr = a;
            }
        } else if (*prs.arg_cursor == '-' && *skip_blanks_at(prs.arg_cursor + 1) == 0) {
            addr -= size;
        } else {
            addr = enter_values_write(kind, addr);
        }
        prs.cmd_err = 0;
    }
    own.enter_next = addr;
}

// ------------------------------------------------------------ M F S C

// One element of a search candidate. The search steps by two, so a 32-bit
// candidate need not be word-aligned; such a word is read as two
// half-words (the monitor reads words only at multiples of 4).
u32 search_read(int size, u32 a) {
    if (size != 4 || (a & 3) == 0) return read_sized(size, a);
    u32 first = tgt_read_half(a);
    if (tgt.access_error) return 0;
    u32 second = tgt_read_half(a + 2);
    return tcfg.byte_swap ? (first << 16 | second) : (second << 16 | first);
}

// The values of S, each masked to the element size. A failed read ends the
// search there (it is no mismatch); Esc and the break keys end it too,
// without the message that nothing was found.
void search(u32 start, u32 end, int size, const value_list& vl) {
    u32 mask = size == 1 ? 0xFF : size == 2 ? 0xFFFF : 0xFFFFFFFF;
    u32 span = static_cast<u32>(vl.n * size);
    bool found = false;
    tgt.access_error = ACC_OK;
    expr.page_count = 0;
    loop_pacer pace;
    u32 a = start;
    // Candidates whose values lie wholly inside [start, end].
    while (span - 1 <= end - start && a <= end - (span - 1) && a >= start) {
        int i = 0;
        for (; i < vl.n; ++i) {
            u32 v = search_read(size, a + static_cast<u32>(i * size));
            if (tgt.access_error) break;
            if (v != (static_cast<u32>(vl.v[i]) & mask)) break;
        }
        if (tgt.access_error) break;
        u32 next;
        if (i == vl.n) {
            found = true;
            if (page_newline()) return;
            put_format("%08lx ", a);
            next = a + span;
        } else {
            next = a + (size == 1 ? 1u : 2u);
        }
        if (next <= a) break;   // wrapped
        if (pace.stop(next - a)) return;
        a = next;
    }
    if (!found) print_msg(MSG_SEARCH_NOT_FOUND);
}

void compare(u32 start, u32 end, u32 start2) {
    print_msg(MSG_COMPARE_START);
    bool differ = false;
    u8 b1[256], b2[256];
    u32 left = end - start + 1;   // 0: the whole address space
    u32 off = 0;
    tgt.access_error = ACC_OK;
    expr.page_count = 0;
    loop_pacer pace;
    do {
        if (off && pace.stop(256)) return;
        u32 k = (left == 0 || left > 256) ? 256 : left;
        // A block read fills what the memory map leaves out with 0xFF and
        // no error, so the map is asked first.
        tgt_read_block(b1, start + off, k);
        int failed = tgt.access_error || !map_holds(start + off, k);
        tgt_read_block(b2, start2 + off, k);
        failed |= tgt.access_error || !map_holds(start2 + off, k);
        u32 good = k;
        if (failed) {
            // Compare up to the first byte either range cannot give, then
            // stop: an unreadable byte is no value, so it neither matches
            // nor differs.
            for (good = 0; good < k; ++good) {
                if (target_read_byte(start + off + good, &b1[good]) != 0 ||
                    target_read_byte(start2 + off + good, &b2[good]) != 0) {
                    break;
                }
            }
        }
        for (u32 i = 0; i < good; ++i) {
            if (b1[i] == b2[i]) continue;
            differ = true;
            if (page_newline()) return;
            put_format("%08lx ", start + off + i);
            put_format(" %02x  %02x  ", b1[i], b2[i]);
            put_format("%08lx ", start2 + off + i);
        }
        if (failed) {
            error_msg(MSG_ILLEGAL_ADDRESS);
            return;
        }
        off += k;
        left -= k;
    } while (left != 0);
    print_msg(differ ? MSG_COMPARE_END : MSG_COMPARE_OK);
}

void fill(u32 start, u32 end, char kind, const value_list& vl) {
    int size = kind_size(kind);
    tgt.access_error = ACC_OK;
    if (vl.n == 1 && size <= 2) {
        // Whole elements: a 16-bit fill covers the element at the end too.
        u32 count = end - start + static_cast<u32>(size);
        mem_fill(start, count, static_cast<u16>(vl.v[0]), size - 1);
        mon_cacherange(start, count);
        mon_cacheflush();
        return;
    }
    u32 a = start;
    int i = 0;
    loop_pacer pace;
    for (;;) {
        write_sized(size, a, static_cast<u32>(vl.v[i]));
        if (tgt.access_error) break;
        i = (i + 1) % vl.n;
        u32 last = a + static_cast<u32>(size) - 1;
        if (last >= end || last < start) break;
        if (pace.stop(static_cast<u32>(size))) break;
        a += static_cast<u32>(size);
    }
    mon_cacherange(start, a + static_cast<u32>(size) - start);
    mon_cacheflush();
}

// ------------------------------------------------------------ PI PO

char port_kind() { return parse_kind("BWD", 2); }

bool port_aligned(char kind, u32 a) { return (a & static_cast<u32>(kind_size(kind) - 1)) == 0; }

void port_in_show(char kind, u32 a) {
    char bits[48];
    put_format("%08lx  ", a);
    tgt.access_error = ACC_OK;
    if (kind == 'W') {
        u32 v = mon_rd_half(a);
        bits_text(v, 2, bits);
        put_format(" %04x       %s", v, bits);
    } else if (kind == 'D') {
        u32 v = mon_rd_word(a);
        bits_text(v, 4, bits);
        put_format(" %08lx   %s", v, bits);
    } else {
        u32 v = mon_rd_byte(a);
        bits_text(v, 1, bits);
        put_format("  %02x        %s", v, bits);
    }
}

void port_out_write(char kind, u32 a, u32 v) {
    if (kind == 'W')
        mon_wr_half(a, static_cast<u16>(v));
    else if (kind == 'D')
        mon_wr_word(a, v);
    else
        mon_wr_byte(a, static_cast<u8>(v));
}

// "/C" or "/S" (either case) at the cursor: the letter, consumed; else 0.
int switch_at(const char* letters) {
    char* p = skip_blanks_at(prs.arg_cursor);
    if (p[0] != '/' || p[1] == 0) return 0;
    u8 c = to_upper(static_cast<u8>(p[1]));
    if (!std::strchr(letters, c)) return 0;
    prs.arg_cursor = p + 2;
    return c;
}

}  // namespace

// ------------------------------------------------------------ display characters

void dump_char_reset() { own.sjis_held = 0; }

void dump_char(char* text, int pos, u8 b) {
    if (own.sjis_held && pos > 0 && sjis_trail(b)) {
        text[pos - 1] = static_cast<char>(own.sjis_held);
        text[pos] = static_cast<char>(b);
        own.sjis_held = 0;
        return;
    }
    own.sjis_held = 0;
    if (is_sjis_lead(b)) {
        own.sjis_held = b;
        text[pos] = '.';
        return;
    }
    bool shown = (b >= 0x20 && b <= 0x7E) || (b >= 0xA0 && b <= 0xDF);
    text[pos] = shown ? static_cast<char>(b) : '.';
}

// ------------------------------------------------------------ 64-bit values

u64 read_double(u32 addr) {
    u32 w0 = tgt_read_word(addr);
    u32 w1 = tgt_read_word(addr + 4);
    return tcfg.byte_swap ? (static_cast<u64>(w0) << 32 | w1) : (static_cast<u64>(w1) << 32 | w0);
}

void write_double(u32 addr, u64 bits) {
    u32 hi = static_cast<u32>(bits >> 32), lo = static_cast<u32>(bits);
    write_word_verify(addr, tcfg.byte_swap ? hi : lo);
    write_word_verify(addr + 4, tcfg.byte_swap ? lo : hi);
}

void double_to_text(u64 bits, char* text, int digits) {
    u8 d[8];
    put_le(d, bits, 8);
    dbl_to_text(d, text, digits);
}

u64 single_to_double(u32 bits) {
    u8 f[4], d[8];
    put_le(f, bits, 4);
    flt_to_dbl(f, d);
    return get_le(d, 8);
}

// ------------------------------------------------------------ D

int dump_format(int radix, char kind) { return radix + (kind == 'W' ? 1 : kind == 'D' ? 2 : 0); }

void dump_line(u32 addr, char kind, int count, int radix) {
    put_format("\n%08lx ", addr);
    con_putc(' ');
    dump_char_reset();
    char text[100];
    u32 a = addr;
    if (kind == 'A') {
        for (int i = 0; i < count; ++i, ++a) {
            u8 b = tgt_read_byte(a);
            if (tgt.access_error) {
                con_puts("????");
                return;
            }
            dump_char(text, i, b);
        }
        text[count] = 0;
        con_puts(text);
        return;
    }
    if (kind == 'S' || kind == 'L') {
        char real[real_text_size(15)];
        u8 b[8];
        u64 bits;
        int n = kind == 'S' ? 4 : 8;
        if (kind == 'S') {
            u32 w = tgt_read_word(a);
            if (tgt.access_error) {
                con_puts("????");
                return;
            }
            element_bytes(w, 4, b);
            bits = single_to_double(w);
        } else {
            bits = read_double(a);
            if (tgt.access_error) {
                con_puts("????");
                return;
            }
            u32 hi = static_cast<u32>(bits >> 32), lo = static_cast<u32>(bits);
            element_bytes(tcfg.byte_swap ? hi : lo, 4, b);
            element_bytes(tcfg.byte_swap ? lo : hi, 4, b + 4);
        }
        for (int i = 0; i < n; ++i) put_format("%02x ", b[i]);
        double_to_text(bits, real, kind == 'S' ? 6 : 15);
        con_put_indented(real);
        return;
    }
    int size = kind_size(kind);
    const char* fmt = dump_fmt[dump_format(radix, kind)];
    int tn = 0;
    for (int i = 0; i < count; ++i, a += static_cast<u32>(size)) {
        u32 v = read_sized(size, a);
        if (tgt.access_error) {
            con_puts("????");
            return;
        }
        u8 b[4];
        element_bytes(v, size, b);
        for (int j = 0; j < size; ++j) dump_char(text, tn++, b[j]);
        if (radix == RADIX_DEC && size == 1) v = static_cast<u32>(static_cast<s32>(static_cast<s8>(v)));
        if (radix == RADIX_DEC && size == 2) v = static_cast<u32>(static_cast<s32>(static_cast<s16>(v)));
        put_format(fmt, v);
        if (count % 2 == 0 && i == count / 2 - 1) con_putc(' ');
    }
    text[tn] = 0;
    con_putc(' ');
    con_puts(text);
}

void dump_range() {
    const dump_request& r = own.dump_req;
    u32 step = static_cast<u32>(r.count * kind_size(r.kind));
    u32 a = r.start;
    tgt.access_error = ACC_OK;
    while (a <= r.end && a >= r.start && tgt.access_error == ACC_OK) {
        dump_line(a, r.kind, r.count, r.radix);
        a += step;
        // Between two lines only: a key typed ahead of the next command
        // is left alone.
        bool more = a <= r.end && a >= r.start && tgt.access_error == ACC_OK;
        if (more && long_loop_stop()) break;
    }
    own.dump_next = a;
}

namespace {
// Down at the end of the console continues the dump by one line.
int dump_more() { return 1; }
void dump_next_line() {
    const dump_request& r = own.dump_req;
    tgt.access_error = 0;
    dump_line(own.dump_next, r.kind, r.count, r.radix);
    own.dump_next += static_cast<u32>(r.count * kind_size(r.kind));
    if (tgt.access_error) console_listing_end();
}
}  // namespace

void dump_parse(int watch, dump_request* out) {
    dump_request r = own.dump_req;
    r.kind = parse_kind("ABWDSL", 1);
    int size = kind_size(r.kind);
    bool have_end = false, have_count = false;
    u32 end = 0, count = 0;
    // The watch form: [start][,count][,/O|,/D|,/H], hexadecimal unless
    // said, never the last dump's radix.
    if (watch) r.radix = RADIX_HEX;

    skip_blanks();
    r.start = own.dump_next;
    if (*prs.arg_cursor && *prs.arg_cursor != ',' && *prs.arg_cursor != '/') r.start = parse_expr();
    if (prs.cmd_err) cmd_error(MSG_ILLEGAL_ADDRESS);
    // ,end  ,count  ,/O /D /H ; two commas in a row skip the end.
    for (int field = watch ? 1 : 0; field < 3 && *skip_blanks_at(prs.arg_cursor) == ','; ++field) {
        prs.arg_cursor = skip_blanks_at(prs.arg_cursor) + 1;
        skip_blanks();
        if (*prs.arg_cursor == '/') {
            int c = switch_at("ODH");
            if (!c) cmd_error(MSG_ILLEGAL_ADDRESS);
            r.radix = c == 'O' ? RADIX_OCT : c == 'D' ? RADIX_DEC : RADIX_HEX;
            break;
        }
        if (*prs.arg_cursor == ',') continue;   // the field is empty
        if (field == 0) {
            end = parse_expr();
            have_end = true;
        } else if (field == 1) {
            count = parse_number();
            have_count = true;
        } else {
            cmd_error(MSG_ILLEGAL_ADDRESS);
        }
        if (prs.cmd_err) cmd_error(MSG_ILLEGAL_ADDRESS);
    }
    if (!at_end()) cmd_error(MSG_ILLEGAL_ADDRESS);

    int max = r.kind == 'A' ? 99 : 29;
    if (have_count && (count < 1 || count > static_cast<u32>(max))) cmd_error(MSG_ILLEGAL_ADDRESS);
    if (r.kind == 'A')
        r.count = have_count ? static_cast<int>(count) : 32;
    else if (r.kind == 'S' || r.kind == 'L')
        r.count = 1;
    else if (watch)
        r.count = have_count ? static_cast<int>(count) : 1;
    else
        r.count = have_count ? static_cast<int>(count) : dump_per_line[dump_format(r.radix, r.kind)];
    if (watch) {
        r.end = r.start;
        if (out) *out = r;
        return;
    }
    if (have_end) {
        if (end < r.start) cmd_error(MSG_ILLEGAL_ADDRESS);
        r.end = end;
    } else if (scr.cur_win == 0) {
        r.end = r.start;
    } else {
        r.end = r.start + static_cast<u32>(r.count * size * 8) - 1;
    }
    own.dump_req = r;
    dump_range();
    if (scr.cur_win == 0 && tgt.access_error == 0) console_listing_set(dump_more, dump_next_line);
}

void cmd_dump() { dump_parse(0); }

// ------------------------------------------------------------ E

void cmd_enter() {
    char kind = parse_kind("BWDSL", 1);
    skip_blanks();
    u32 addr = own.enter_next;
    if (*prs.arg_cursor && *prs.arg_cursor != ',') {
        addr = parse_expr();
        if (prs.cmd_err) cmd_error(MSG_ILLEGAL_ADDRESS);
    }
    skip_blanks();
    if (*prs.arg_cursor == ',') {
        prs.arg_cursor++;
        own.enter_next = enter_values_write(kind, addr);
        return;
    }
    if (*prs.arg_cursor) cmd_error(MSG_ILLEGAL_ADDRESS);
    enter_memory(kind, addr);
}

// ------------------------------------------------------------ M F S C

void memcmd_body(int mode) {
    if (tgt.run_state == TGT_RUNNING) cmd_error(MSG_TARGET_RUNNING);
    char kind = (mode == 1 || mode == 2) ? parse_kind("ABWDSL", 1) : 'B';
    if (kind == 'A' || kind == 'S' || kind == 'L') cmd_error(MSG_ILLEGAL_ADDRESS);
    int size = kind_size(kind);
    u32 start = parse_expr();
    if (prs.cmd_err || *skip_blanks_at(prs.arg_cursor) != ',') cmd_error(MSG_ILLEGAL_ADDRESS);
    prs.arg_cursor = skip_blanks_at(prs.arg_cursor) + 1;
    u32 end = parse_expr();
    if (prs.cmd_err || *skip_blanks_at(prs.arg_cursor) != ',') cmd_error(MSG_ILLEGAL_ADDRESS);
    prs.arg_cursor = skip_blanks_at(prs.arg_cursor) + 1;
    const u32 typed_end = end;   // S: matches lie wholly inside the range as typed
    if (size > 1) {
        if (start & 1) cmd_error(MSG_ILLEGAL_ADDRESS_BOUNDARY);
        end &= ~1u;
    }
    if (start > end) cmd_error(MSG_ILLEGAL_ADDRESS);

    if (mode == 0 || mode == 3) {
        u32 other = parse_expr();
        if (prs.cmd_err || !at_end()) cmd_error(MSG_ILLEGAL_ADDRESS);
        if (mode == 3) {
            compare(start, end, other);
            return;
        }
        u32 count = end - start + 1;
        tgt.access_error = ACC_OK;
        if (other > start)
            mem_move(other + count - 1, end, count, 1);
        else
            mem_move(other, start, count, 0);
        mon_cacherange(other, count);
        mon_cacheflush();
        return;
    }
    value_list vl;
    if (parse_value_list(kind == 'B' ? 'B' : 'D', vl) != 0 || !at_end()) cmd_error(MSG_ILLEGAL_ADDRESS);
    if (mode == 1)
        fill(start, end, kind, vl);
    else
        search(start, typed_end, size, vl);
}

void cmd_move() { memcmd_body(0); }
void cmd_fill() { memcmd_body(1); }
void cmd_set() { memcmd_body(2); }
void cmd_compare() { memcmd_body(3); }

// ------------------------------------------------------------ H

void hex_show_value(const char* label, u32 v) {
    char chars[8];
    char real[real_text_size(6)];
    dump_char_reset();
    for (int i = 0; i < 4; ++i) dump_char(chars, i, static_cast<u8>(v >> (24 - 8 * i)));
    chars[4] = 0;
    double_to_text(single_to_double(v), real, 6);
    put_format("\n%04s  %011lo  %11ld  %08lx  '%4s'  %s", label, v, v, v, chars, real);
}

void cmd_hex() {
    u32 v[2] = {0, 0};
    int n = 0;
    skip_blanks();
    if (at_end()) cmd_error(MSG_ILLEGAL_DATA);
    for (;;) {
        if (n == 2) cmd_error(MSG_ILLEGAL_DATA);
        v[n++] = parse_expr();
        if (prs.cmd_err) cmd_error(MSG_ILLEGAL_DATA);
        skip_blanks();
        if (*prs.arg_cursor == 0) break;
        if (*prs.arg_cursor != ',') cmd_error(MSG_ILLEGAL_DATA);
        prs.arg_cursor++;
    }
    put_format("\n          oct           dec       hex      asc      float");
    if (n == 1) {
        hex_show_value("    ", v[0]);
    } else {
        hex_show_value(" + :", v[0] + v[1]);
        hex_show_value(" - :", v[0] - v[1]);
    }
    char real[real_text_size(15)];
    double_to_text(static_cast<u64>(v[0]) << 32 | v[1], real, 15);
    put_format("\ndouble: %s", real);
}

// ------------------------------------------------------------ PI PO

void bits_text(u32 v, int bytes, char* out) {
    int n = 0;
    for (int b = bytes - 1; b >= 0; --b) {
        for (int i = 7; i >= 0; --i) {
            out[n++] = (v >> (8 * b + i)) & 1 ? '1' : '0';
            if (i == 4) out[n++] = ' ';
        }
        if (b > 0) out[n++] = ' ';
    }
    out[n] = 0;
}

void cmd_port_in() {
    if (tgt.run_state == TGT_RUNNING) cmd_error(MSG_TARGET_RUNNING);
    char kind = port_kind();
    u32 a = parse_expr();
    if (prs.cmd_err || !port_aligned(kind, a)) cmd_error(MSG_ILLEGAL_ADDRESS);
    u32 end = a;
    int repeat = 0, lines = 0;
    if (*skip_blanks_at(prs.arg_cursor) == ',') {
        prs.arg_cursor = skip_blanks_at(prs.arg_cursor) + 1;
        if (switch_at("C")) {
            repeat = 1;
            if (*skip_blanks_at(prs.arg_cursor) == ',') {
                prs.arg_cursor = skip_blanks_at(prs.arg_cursor) + 1;
                if (!switch_at("S")) cmd_error(MSG_ILLEGAL_ADDRESS);
                lines = 1;
            }
        } else {
            end = parse_expr();
            if (prs.cmd_err || end < a) cmd_error(MSG_ILLEGAL_ADDRESS);
        }
    }
    if (!at_end()) cmd_error(MSG_ILLEGAL_ADDRESS);

    put_format("\naddress  : data     : bit data\n");
    if (repeat) {
        for (int first = 1;; first = 0) {
            if (!first) con_putc(lines ? '\n' : '\r');
            port_in_show(kind, a);
            if (key_poll() || break_key()) break;
        }
        return;
    }
    u32 size = static_cast<u32>(kind_size(kind));
    for (u32 p = a;; p += size) {
        if (p != a) con_putc('\n');
        port_in_show(kind, p);
        if (end - p < size || long_loop_stop()) break;
    }
}

void cmd_port_out() {
    if (tgt.run_state == TGT_RUNNING) cmd_error(MSG_TARGET_RUNNING);
    char kind = port_kind();
    u32 a = parse_expr();
    if (prs.cmd_err || !port_aligned(kind, a)) cmd_error(MSG_ILLEGAL_ADDRESS);
    if (*skip_blanks_at(prs.arg_cursor) != ',') cmd_error(MSG_ILLEGAL_DATA);
    prs.arg_cursor = skip_blanks_at(prs.arg_cursor) + 1;
    u32 v = parse_expr();
    if (prs.cmd_err) cmd_error(MSG_ILLEGAL_DATA);
    int repeat = 0;
    u32 polls = 1;
    if (*skip_blanks_at(prs.arg_cursor) == ',') {
        prs.arg_cursor = skip_blanks_at(prs.arg_cursor) + 1;
        if (!switch_at("C")) cmd_error(MSG_ILLEGAL_DATA);
        repeat = 1;
        if (!at_end()) {
            polls = parse_number();
            if (prs.cmd_err) cmd_error(MSG_ILLEGAL_DATA);
            if (polls == 0) polls = 1;   // at least one key poll between writes
        }
    }
    if (!at_end()) cmd_error(MSG_ILLEGAL_DATA);
    if (!repeat) {
        port_out_write(kind, a, v);
        return;
    }
    for (;;) {
        port_out_write(kind, a, v);
        for (u32 i = 0; i < polls; ++i)
            if (key_poll() || break_key()) return;
    }
}

void memcmd_defaults() { own = {}; }
