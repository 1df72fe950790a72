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
#include "control/core/link/hostio.h"
#include "control/core/ui/lineedit.h"
#include "control/core/messages.h"
#include "control/core/ui/pane.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/core/ui/srcfile.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/store.h"
#include <cstring>

memo_state memos;

namespace {

constexpr int TEXT_BUF = MEMO_TEXT_MAX + 1;
constexpr int STATE_TEXTS = MEMO_COUNT + DEF_SLOTS;

static_assert(STATE_WORDS + 2 * STATE_RING_HALF == STATE_WORDS + HIST_SIZE, "the ring goes in two halves");

struct state_private {
    char memo_copy[MEMO_COUNT][TEXT_BUF] = {};   // what memo_text hands out
    // The state across a reset of the name pool, as the file carries it:
    // taken back from here when the file was not written or not read back
    // whole.
    u8 kept[STATE_FILE_MAX] = {};
    int kept_len = 0;
    bool kept_written = false;         // the file was written whole from it
    u8 read_buf[STATE_FILE_MAX] = {};  // a file's bytes as read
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

// The file's bytes: the history's words, its ring, the texts; the length.
int state_image(u8* out) {
    put_le16(out, static_cast<u16>(ledit.hist_write));
    put_le16(out + 2, static_cast<u16>(ledit.hist_oldest));
    put_le16(out + 4, static_cast<u16>(ledit.hist_nonempty));
    if (const u8* r = ring())
        std::memcpy(out + STATE_WORDS, r, HIST_SIZE);
    else
        std::memset(out + STATE_WORDS, 0, HIST_SIZE);
    return STATE_TEXT_AT + build_texts(reinterpret_cast<char*>(out + STATE_TEXT_AT));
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

// The history, the memos and the DEF texts from a file's bytes, checked
// whole first; false (nothing taken) when they are bad.
bool state_take(const u8* data, int n) {
    if (n <= STATE_TEXT_AT) return false;
    const char* text = reinterpret_cast<const char*>(data + STATE_TEXT_AT);
    const u16 write = get_le16(data), oldest = get_le16(data + 2), nonempty = get_le16(data + 4);
    int at[STATE_TEXTS];
    if (write >= HIST_SIZE || oldest >= HIST_SIZE || nonempty > 1 || !split_texts(text, n - STATE_TEXT_AT, at))
        return false;
    ledit.hist_write = write;
    ledit.hist_oldest = oldest;
    ledit.hist_nonempty = nonempty;
    ledit.hist_cursor = write;
    if (u8* r = ring()) std::memcpy(r, data + STATE_WORDS, HIST_SIZE);
    bool full = false;
    for (int i = 0; i < MEMO_COUNT; ++i) {
        const char* t = text + at[i];
        memos.memo[i] = 0;
        if (full || !*t) continue;
        memos.memo[i] = mix_put_string(t);
        full = memos.memo[i] == 0;
    }
    for (int i = 0; i < DEF_SLOTS; ++i) {
        const char* t = text + at[MEMO_COUNT + i];
        if (*t && def_text_add(t)) break;
    }
    return true;
}

// The bytes to the state file, made afresh (never through what its name
// holds); a file not written whole is removed. The failure's message, or 0.
msg_no state_write(const u8* data, int n) {
    src_close();
    const host_fd h = h_create_fresh(settings.state_file_name);
    if (!fd_ok(h)) return MSG_UNABLE_TO_CREATE_FILE;
    bool whole = h_write(h, data, n) == n;
    whole = h_close(h) == 0 && whole;
    if (whole) return static_cast<msg_no>(0);
    h_unlink(settings.state_file_name);
    return MSG_DISK_FULL;
}

// The state file read and taken whole (then deleted): true. A file that
// is there but bad stays, and the history and the memos are emptied.
bool state_read() {
    const host_fd h = h_open(settings.state_file_name, 0);
    if (!fd_ok(h)) return false;
    src_close();
    const int n = h_read(h, own.read_buf, STATE_FILE_MAX);
    if (!state_take(own.read_buf, n)) {
        h_close(h);
        hist_clear();
        memos_clear();
        return false;
    }
    h_close(h);
    h_unlink(settings.state_file_name);
    return true;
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

msg_no state_save() { return state_write(own.kept, state_image(own.kept)); }

void state_load() { state_read(); }

void state_reset_save() {
    own.kept_len = state_image(own.kept);
    own.kept_written = state_write(own.kept, own.kept_len) == 0;
}

void state_reset_load() {
    // The pool was reset: no memo handle of before may point into it.
    memos_clear();
    if (own.kept_written && state_read()) return;
    // Not written, or not read back whole: the copy kept here, and no file
    // of this reset left behind.
    if (own.kept_written) h_unlink(settings.state_file_name);
    state_take(own.kept, own.kept_len);
}

void memo_forget() { memos_clear(); }
