// Memos, MEM, the memo view of the right-hand pane, and the state file.
//
// Notes on behaviour chosen here:
// - Saving: the text part stays within its 4096 bytes. The texts are
//   written in order while they fit with room for the terminators still to
//   come; the first one that does not fit, and every later one of its
//   group (the memos, then the DEF texts), is written empty.
// - Loading: the file is checked whole before anything of it is taken:
//   the ring positions must lie inside the ring and the flag be 0 or 1,
//   and all 42 texts must end within the bytes read, none longer than 127
//   characters. A file that fails is bad: it stays, the history and the
//   memos are emptied. DEF texts are entered from slot 0 on without gaps.
// - The memo view shows bytes that the screen writer would take as
//   controls (tab, line ends, attribute escapes) as blanks.
#include "control/core/state.h"
#include "common/bytes.h"
#include "common/text.h"
#include "control/core/commands.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/hostio.h"
#include "control/core/lineedit.h"
#include "control/core/messages.h"
#include "control/core/pane.h"
#include "control/core/parse.h"
#include "control/core/screen.h"
#include "control/core/settings.h"
#include "control/core/srcfile.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/store.h"
#include <cstring>

memo_state memos;

namespace {

constexpr int TEXT_BUF = MEMO_TEXT_MAX + 1;
constexpr int STATE_TEXTS = MEMO_COUNT + DEF_SLOTS;

static_assert(STATE_WORDS + 2 * STATE_RING_HALF == STATE_WORDS + HIST_SIZE, "the ring goes in two halves");
static_assert(STATE_TEXT_MAX == FILE_BUF_SIZE, "the text part is built and read in the shared file buffer");

struct state_private {
    char memo_copy[MEMO_COUNT][TEXT_BUF] = {};   // what memo_text hands out
};
state_private own;

bool fd_ok(host_fd h) { return h != 0 && h != HOST_FD_FAIL; }

u8* ring() { return mix_getp(HIST_RING_HANDLE); }

// Memo n's text (n 1..10) into buf, "" when empty.
void memo_get(int n, char* buf, int cap) {
    buf[0] = 0;
    if (n >= 1 && n <= MEMO_COUNT && memos.memo[n - 1]) mix_get_string(memos.memo[n - 1], buf, cap);
}

void memos_clear() {
    for (u32& m : memos.memo) m = 0;
}

// The bytes of the text part, as save writes them.
int build_texts(char* out) {
    char texts[STATE_TEXTS][TEXT_BUF];
    for (int i = 0; i < MEMO_COUNT; ++i) memo_get(i + 1, texts[i], TEXT_BUF);
    bool def_end = false;
    for (int i = 0; i < DEF_SLOTS; ++i) {
        char* t = texts[MEMO_COUNT + i];
        t[0] = 0;
        if (!def_end && !def_text(i, t, TEXT_BUF)) def_end = true;
        if (def_end) t[0] = 0;
    }
    int pos = 0;
    bool group_full = false;
    for (int i = 0; i < STATE_TEXTS; ++i) {
        if (i == MEMO_COUNT) group_full = false;
        const int len = static_cast<int>(std::strlen(texts[i]));
        const int after = STATE_TEXTS - 1 - i;   // terminators still to come
        if (group_full || pos + len + 1 + after > STATE_TEXT_MAX) {
            group_full = true;
            out[pos++] = 0;
            continue;
        }
        std::memcpy(out + pos, texts[i], static_cast<size_t>(len) + 1);
        pos += len + 1;
    }
    return pos;
}

// The texts of a file's text part (n bytes): the 42 starting offsets, or
// false when one does not end within the bytes or is too long.
bool split_texts(const char* text, int n, int (&at)[STATE_TEXTS]) {
    int pos = 0;
    for (int i = 0; i < STATE_TEXTS; ++i) {
        const void* nul = pos < n ? std::memchr(text + pos, 0, static_cast<size_t>(n - pos)) : nullptr;
        if (!nul) return false;
        const int len = static_cast<int>(static_cast<const char*>(nul) - (text + pos));
        if (len > MEMO_TEXT_MAX) return false;
        at[i] = pos;
        pos += len + 1;
    }
    return true;
}

void bad_file(host_fd h) {
    h_close(h);
    hist_clear();
    memos_clear();
}

}  // namespace

void state_defaults() {
    memos = {};
    own = {};
}

const char* memo_text(int n) {
    if (n < 1 || n > MEMO_COUNT || !memos.memo[n - 1]) return nullptr;
    memo_get(n, own.memo_copy[n - 1], TEXT_BUF);
    return own.memo_copy[n - 1];
}

int memo_set(int n, const char* text) {
    if (n < 1 || n > MEMO_COUNT) return 1;
    char t[TEXT_BUF];
    copy_bounded(t, text, sizeof t);
    u32& slot = memos.memo[n - 1];
    slot = t[0] ? mix_put_string(t) : 0;
    return t[0] && !slot ? 1 : 0;
}

void cmd_mem() {
    skip_blanks();
    const char* p = prs.arg_cursor;
    if (!*p) {
        char text[TEXT_BUF];
        for (int n = 1; n <= MEMO_COUNT; ++n) {
            if (!memos.memo[n - 1]) continue;
            put_format("\nMEMO%2d : ", n);
            memo_get(n, text, TEXT_BUF);
            con_puts(text);
        }
        pane_redraw();
        return;
    }
    if (*p == '*') {
        memos_clear();
        pane_redraw();
        return;
    }
    const u32 n = parse_number();
    if (prs.cmd_err || n < 1 || n > MEMO_COUNT) {
        error_msg(MSG_ILLEGAL_DATA);
        return;
    }
    skip_blanks();
    u32& slot = memos.memo[n - 1];
    slot = 0;
    if (*prs.arg_cursor) {
        if (*prs.arg_cursor == ',') ++prs.arg_cursor;
        skip_blanks();
        char text[TEXT_BUF];
        copy_bounded(text, prs.arg_cursor, sizeof text);
        if (text[0]) {
            slot = mix_put_string(text);
            if (!slot) error_msg(MSG_DEBUG_INFO_FULL);
        }
    }
    pane_redraw();
}

void memo_window() {
    char text[TEXT_BUF];
    for (int row = 1; row < scr.lines; ++row) {
        scr.cur_attr = ATTR_NORMAL;
        scr_locate(scr.pane_col + 1, row);
        if (row <= MEMO_COUNT) {
            char head[8];
            buf_format(head, sizeof head, " %2d:", row);
            scr_puts(head);
            memo_get(row, text, TEXT_BUF);
            for (char* c = text; *c; ++c)
                if (char_class[static_cast<u8>(*c)] & CC_CTRL) *c = ' ';
            scr_puts(text);
        }
        scr_clear_eol(scr.win_live.col, row);
    }
}

void state_save() {
    src_close();
    const host_fd h = h_create(settings.state_file_name);
    if (!fd_ok(h)) return;
    u8 head[STATE_HEAD] = {};
    put_le16(head, static_cast<u16>(ledit.hist_write));
    put_le16(head + 2, static_cast<u16>(ledit.hist_oldest));
    put_le16(head + 4, static_cast<u16>(ledit.hist_nonempty));
    const u8* r = ring();
    u8 rest[STATE_RING_HALF] = {};
    if (r) {
        std::memcpy(head + STATE_WORDS, r, STATE_RING_HALF);
        std::memcpy(rest, r + STATE_RING_HALF, STATE_RING_HALF);
    }
    h_write(h, head, STATE_HEAD);
    h_write(h, rest, STATE_RING_HALF);
    const int n = build_texts(con.file_buf);
    h_write(h, con.file_buf, n);
    h_close(h);
}

void state_load() {
    const host_fd h = h_open(settings.state_file_name, 0);
    if (!fd_ok(h)) return;
    src_close();
    u8 head[STATE_HEAD];
    u8 rest[STATE_RING_HALF];
    if (h_read(h, head, STATE_HEAD) != STATE_HEAD || h_read(h, rest, STATE_RING_HALF) != STATE_RING_HALF)
        return bad_file(h);
    const int n = h_read(h, con.file_buf, STATE_TEXT_MAX);
    if (n <= 0) return bad_file(h);
    const u16 write = get_le16(head), oldest = get_le16(head + 2), nonempty = get_le16(head + 4);
    int at[STATE_TEXTS];
    if (write >= HIST_SIZE || oldest >= HIST_SIZE || nonempty > 1 || !split_texts(con.file_buf, n, at))
        return bad_file(h);
    h_close(h);
    h_unlink(settings.state_file_name);

    ledit.hist_write = write;
    ledit.hist_oldest = oldest;
    ledit.hist_nonempty = nonempty;
    ledit.hist_cursor = write;
    if (u8* r = ring()) {
        std::memcpy(r, head + STATE_WORDS, STATE_RING_HALF);
        std::memcpy(r + STATE_RING_HALF, rest, STATE_RING_HALF);
    }
    bool full = false;
    for (int i = 0; i < MEMO_COUNT; ++i) {
        const char* t = con.file_buf + at[i];
        memos.memo[i] = 0;
        if (full || !*t) continue;
        memos.memo[i] = mix_put_string(t);
        full = memos.memo[i] == 0;
    }
    for (int i = 0; i < DEF_SLOTS; ++i) {
        const char* t = con.file_buf + at[MEMO_COUNT + i];
        if (*t && def_text_add(t)) break;
    }
}
