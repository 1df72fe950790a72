// The workstation's services over the link: each call is one request and
// its reply on the stream. Nothing in a reply is trusted: a count above
// what was asked for ends the program through the fatal link exit.
#include "control/core/link/hostio.h"
#include "control/core/link/link.h"
#include "common/wire.h"
#include "control/core/ui/screen.h"
#include <cstring>

namespace {
constexpr int MAX_MOVE = 32767;        // CRT_READ / CRT_WRITE replies are signed 16-bit
constexpr int PIECE = 1024;            // screen pieces
constexpr int ENV_CACHE_SIZE = 1100;   // also the longest reply CRT_GETENV accepts

struct hostlink_private {
    char env_cache[ENV_CACHE_SIZE] = {};   // "name" NUL "value" NUL pairs, ended by an empty name
};
hostlink_private own;

s16 reply_s16() {
    u8 b[2];
    link_recv(b, 2);
    return static_cast<s16>(get_be16(b));
}

s32 reply_s32() {
    u8 b[4];
    link_recv(b, 4);
    return static_cast<s32>(get_be32(b));
}

[[noreturn]] void protocol_violation() {
    term_exit();
}

// A request with a path (or name) and its NUL; -1 when it does not fit.
int path_request(u16 flg, u16 ofs, const char* path) {
    size_t n = std::strlen(path) + 1;
    if (n > static_cast<size_t>(HOST_PATH_MAX) + 1) return -1;
    link_request(flg, ofs, reinterpret_cast<const u8*>(path), static_cast<int>(n));
    link_push();
    return 0;
}

host_fd handle_reply() {
    s16 h = reply_s16();
    return h >= 1 && h <= NET_FILES ? static_cast<host_fd>(h) : HOST_FD_FAIL;
}

int lk_hello(int* lines, int* columns, char* dir, int dir_size) {
    return link_hello_request(lines, columns, dir, dir_size);
}

host_fd lk_open(const char* path, int mode) {
    if (mode < 0 || mode > 2 || path_request(CRT_OPEN, static_cast<u16>(mode), path)) return HOST_FD_FAIL;
    return handle_reply();
}

host_fd lk_create(const char* path, int mode) {
    if (path_request(CRT_CREAT, mode == CREAT_FRESH ? CREAT_FRESH : 0, path)) return HOST_FD_FAIL;
    return handle_reply();
}

// The reply: s16 0 and the fields, or the s16 -1 alone.
int lk_stat(const char* path, host_stat* out) {
    if (path_request(CRT_STAT, 0, path)) return -1;
    const s16 r = reply_s16();
    if (r == -1) return -1;
    if (r != 0) protocol_violation();
    u8 b[STAT_REPLY_SIZE - 2];
    link_recv(b, sizeof b);
    out->dev = get_be16(b);
    out->ino = get_be16(b + 2);
    out->mode = get_be16(b + 4);
    out->size = get_be32(b + 14);
    return 0;
}

int lk_close(host_fd h) {
    link_request(CRT_CLOSE, h, nullptr, 0);
    link_push();
    return reply_s16();
}

int lk_unlink(const char* path) {
    if (path_request(CRT_UNLINK, 0, path)) return -1;
    return reply_s16();
}

int lk_read(host_fd h, void* buf, int n) {
    if (n < 0) return -1;
    u8* p = static_cast<u8*>(buf);
    int done = 0;
    do {
        int want = n - done > MAX_MOVE ? MAX_MOVE : n - done;
        u8 arg[2];
        put_be16(arg, static_cast<u16>(want));
        link_request(CRT_READ, h, arg, 2);
        link_push();
        int got = reply_s16();
        if (got > want) protocol_violation();
        if (got < 0) return done ? done : -1;
        link_recv(p + done, got);
        done += got;
        if (got < want) break;
    } while (done < n);
    return done;
}

int lk_write(host_fd h, const void* buf, int n) {
    if (n < 0) return -1;
    const u8* p = static_cast<const u8*>(buf);
    int done = 0;
    do {
        int piece = n - done > MAX_MOVE ? MAX_MOVE : n - done;
        link_request(CRT_WRITE, h, p + done, piece);
        link_push();
        int put = reply_s16();
        if (put > piece) protocol_violation();
        if (put < 0) return done ? done : -1;
        done += put;
        if (put < piece) break;
    } while (done < n);
    return done;
}

s32 lk_lseek(host_fd h, s32 offset, int whence) {
    u8 arg[6];
    put_be32(arg, static_cast<u32>(offset));
    put_be16(arg + 4, static_cast<u16>(whence));
    link_request(CRT_LSEEK, h, arg, 6);
    link_push();
    return reply_s32();
}

s32 lk_read_long(host_fd h, s32 n) {
    if (n < 0) return -1;
    u8 arg[4];
    put_be32(arg, static_cast<u32>(n));
    link_request(CRT_READ_LONG, h, arg, 4);
    link_push();
    s32 got = reply_s32();
    if (got > n) protocol_violation();
    if (got < 0) return -1;
    lnk.long_remainder = got;
    return got;
}

int lk_read_long_data(void* buf, int n) {
    if (n <= 0 || lnk.long_remainder <= 0) return 0;
    int take = n < lnk.long_remainder ? n : static_cast<int>(lnk.long_remainder);
    lnk.long_remainder -= take;
    link_recv(static_cast<u8*>(buf), take);
    return take;
}

// The value of name in the cache, or null.
const char* env_cached(const char* name) {
    const char* p = own.env_cache;
    while (*p) {
        const char* value = p + std::strlen(p) + 1;
        if (std::strcmp(p, name) == 0) return value;
        p = value + std::strlen(value) + 1;
    }
    return nullptr;
}

void copy_out(char* out, int size, const char* value) {
    if (!out || size <= 0) return;
    size_t n = std::strlen(value);
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memcpy(out, value, n);
    out[n] = 0;
}

int lk_getenv(const char* name, char* out, int size) {
    if (const char* v = env_cached(name)) {
        copy_out(out, size, v);
        return 1;
    }
    if (path_request(CRT_GETENV, ENV_CACHE_SIZE, name)) return 0;
    int n = reply_s16();
    if (n > ENV_CACHE_SIZE) protocol_violation();
    if (n <= 0) return 0;              // unset: not cached
    link_recv(lnk.link_buf, n);
    lnk.link_buf[n - 1] = 0;               // a value without its NUL ends here
    const char* value = reinterpret_cast<const char*>(lnk.link_buf);
    // Append when name, value and a new empty name still fit; a value that
    // does not fit is returned all the same, only not cached.
    size_t used = 0;
    while (own.env_cache[used]) {
        used += std::strlen(own.env_cache + used) + 1;
        used += std::strlen(own.env_cache + used) + 1;
    }
    size_t nl = std::strlen(name) + 1, vl = std::strlen(value) + 1;
    if (used + nl + vl + 1 <= sizeof own.env_cache) {
        std::memcpy(own.env_cache + used, name, nl);
        std::memcpy(own.env_cache + used + nl, value, vl);
        own.env_cache[used + nl + vl] = 0;
    }
    copy_out(out, size, value);
    return 1;
}

void lk_message(const char* text) {
    size_t n = std::strlen(text);
    if (n > 0xFFFE) n = 0xFFFE;
    link_head(CRT_MESSAGE, static_cast<u16>(n + 1), 0);
    link_send(reinterpret_cast<const u8*>(text), static_cast<int>(n));
    const u8 nul = 0;
    link_send(&nul, 1);
    link_push();
    reply_s16();
}

void lk_beep() { link_request(CRT_BELL, 0, nullptr, 0); }

void lk_time_text(char out[16]) {
    link_request(CRT_TIME, 0, nullptr, 0);
    link_push();
    link_recv(reinterpret_cast<u8*>(out), TIME_REPLY_SIZE);
    out[TIME_REPLY_SIZE - 1] = 0;
}

void lk_resize_mode(int mode) {
    link_request(CRT_RESIZE_MODE, static_cast<u16>(mode), nullptr, 0);
    link_push();
    u8 b[2];
    link_recv(b, 2);
}

int lk_getkey(key_event* ev, int) {
    if (!link_getkey()) return 0;
    if (ev) {
        ev->character = lnk.sel_state >= 100 ? 0 : lnk.key_char & 0xFF;
        ev->key_code = lnk.key_code;
        ev->key_shift = lnk.key_shift;
    }
    return 1;
}

// Screen cells on the link: attribute to wire code (attr_to_wire,
// common/wire.h), Shift-JIS pairs to JIS.
void sjis_to_jis(u8* s1p, u8* s2p) {
    unsigned s1 = *s1p, s2 = *s2p;
    if (s1 >= 0xE0) s1 -= 0x40;
    if (s2 >= 0x9F) {
        *s1p = static_cast<u8>((s1 + 0x90) * 2);
        *s2p = static_cast<u8>(s2 - 0x7E);
    } else {
        *s1p = static_cast<u8>((s1 + 0x90) * 2 - 1);
        *s2p = static_cast<u8>(s2 - 0x1F - (s2 >= 0x80 ? 1 : 0));
    }
}

// The double-byte mark each cell of a piece gets: ATR_KANJI1 a lead,
// ATR_KANJI2 its trail, 0 otherwise. The mark starts at 0 for each piece.
u8 next_mark(u8 mark, u8 c) {
    if (mark == ATR_KANJI1 && is_sjis_trail(c)) return ATR_KANJI2;
    return is_sjis_lead(c) ? ATR_KANJI1 : 0;
}

}  // namespace

// Bytes of the next piece from cells: at most PIECE, one cell less when
// its last cell would be a lead whose trail follows in the run, so that no
// piece ends between the two bytes of a character.
int screen_piece_bytes(const u8* cells, int left) {
    int n = left > PIECE ? PIECE : left;
    if (n == left) return n;
    u8 mark = 0;
    for (int i = 0; i < n; i += 2) mark = next_mark(mark, cells[i]);
    return mark == ATR_KANJI1 && n > 2 && is_sjis_trail(cells[n]) ? n - 2 : n;
}

void screen_convert_piece(u8* p, int bytes) {
    u8 mark = 0;
    for (int i = 0; i + 1 < bytes; i += 2) {
        mark = next_mark(mark, p[i]);
        if (mark == ATR_KANJI2) sjis_to_jis(&p[i - 2], &p[i]);
        p[i + 1] = static_cast<u8>(mark | attr_to_wire(p[i + 1]));
    }
}

void screen_send_pieces(int offset, const u8* cells, int bytes) {
    // One header carries the whole length; the pieces follow it.
    link_head(CRT_VRAM, static_cast<u16>(bytes), static_cast<u16>(offset));
    for (int at = 0; at < bytes;) {
        int piece = screen_piece_bytes(cells + at, bytes - at);
        std::memcpy(lnk.link_buf, cells + at, static_cast<size_t>(piece));
        screen_convert_piece(lnk.link_buf, piece);
        link_send(lnk.link_buf, piece);
        at += piece;
    }
    if (lnk.push_now) {
        link_push();
        lnk.push_now = 0;
    }
}

namespace {

void lk_screen(int offset, const u8* cells, int ncells) {
    int bytes = ncells * 2;
    if (bytes <= 0 || bytes > 0xFFFF || offset < 0 || offset > 0xFFFF) return;
    // A local client's exchange has the stream to itself: the run waits
    // in the dirty rectangle for a later flush.
    if (screen_held()) {
        dirty_defer(offset, ncells);
        return;
    }
    if (const link_carrier* c = link_carrier_in_use(); c && c->screen) {
        c->screen(offset, cells, ncells);
        return;
    }
    screen_send_pieces(offset, cells, bytes);
}

void lk_end() { link_end_request(); }

const host_ops link_ops = {
    lk_hello, lk_open, lk_create, lk_close, lk_unlink, lk_read, lk_write, lk_lseek,
    lk_read_long, lk_read_long_data, lk_getenv, lk_message, lk_beep, lk_time_text,
    lk_resize_mode, lk_getkey, lk_screen, lk_end, lk_stat,
};
}  // namespace

const host_ops* link_host_ops() { return &link_ops; }

void link_host_defaults() { own = {}; }
