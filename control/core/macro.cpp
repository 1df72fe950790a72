// The macro store: built-in command names and user text macros, macro
// definition and deletion, macro calls with %0 to %9, and the statements
// that the command loop runs itself.
#include "control/core/macro.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/settings.h"
#include "control/core/ui/keyboard.h"
#include "control/symbols/expr/display.h"
#include "control/core/ui/lineedit.h"
#include "control/core/link/hostio.h"
#include "platform/pcdisplay/pcdisplay.h"
#include "control/symbols/chains.h"
#include "control/symbols/symbols.h"
#include "control/target/target.h"
#include <cstring>
#include <strings.h>
#include <memory>

// Keeps macros in one text area and finds them through an index of 16-bit offsets sorted by name
// in descending byte order. A text macro is stored as its name, a NUL, body lines that each end in
// CR, and a closing NUL. macro_define appends such an entry and has macro_read_body fill it, under
// an undo record that cmd_state_reset applies when the definition is abandoned. A call passes from
// macro_call through macro_run_frame to macro_run, which executes line after line, while
// macro_next_line expands arguments from the current frame. macro_area_init has to run before
// anything can be defined.
macro_state mac;

namespace {

constexpr int MACRO_PARAS_MIN = 192;
// The upper limit keeps offsets within the u16 index: 2048 paragraphs give 612 index entries and
// 2048 * 16 - 1224 = 31544 text bytes.
constexpr int MACRO_PARAS_MAX = 2048;
constexpr int MAX_NEST = 15;           // running frames
constexpr int BODY_MARGIN = 80;        // free bytes that must stay behind a stored line
constexpr int FRAME_ARGS = 10;         // %0 .. %9
constexpr u8 CR = '\r';

// Undo record of a definition in progress.
struct define_undo_rec {
    int active = 0;
    int count = 0;                     // index count before the definition
    int slot = 0;                      // the slot it took
    int replaced = 0;                  // 1: an existing text macro's slot was reused
    u16 prev = 0;                      // that slot's previous content
    int text_end = 0;                  // text end before the definition
};

// One running macro or block: ten argument texts and the read position.
struct macro_frame {
    const char* arg[FRAME_ARGS] = {};
    const u8* pos = nullptr;
    char text[2 * LINE_SIZE] = {};     // the argument texts, NUL-separated
};
// Owns the two buffers; mac.area holds bare pointers into them, so both have to be replaced or
// cleared together.
struct macro_private {
    std::unique_ptr<u16[]> index_store;
    std::unique_ptr<u8[]> text_store;
    define_undo_rec undo;
    int saved_text_end = -1;           // text end before a top-level call, -1 none
    int body_complete = 0;             // the last body read reached its "}"
    macro_frame* cur_frame = nullptr;
};
macro_private own;

// Makes a frame current for the life of a scope and then puts the caller's frame back, so nested
// calls form a stack without a separate list.
struct frame_scope {
    macro_frame* saved;
    explicit frame_scope(macro_frame* f) : saved(own.cur_frame) { own.cur_frame = f; }
    ~frame_scope() { own.cur_frame = saved; }
    frame_scope(const frame_scope&) = delete;
    frame_scope& operator=(const frame_scope&) = delete;
};

struct depth_scope {
    depth_scope() { ++mac.macro_depth; }
    ~depth_scope() {
        // cmd_state_reset may already have set the depth to 0 while this scope was open; the test
        // keeps it from going negative.
        if (mac.macro_depth > 0) --mac.macro_depth;
    }
    depth_scope(const depth_scope&) = delete;
    depth_scope& operator=(const depth_scope&) = delete;
};

bool is_blank(int c) { return c == ' ' || c == '\t'; }

const char* skip_ws(const char* p) {
    while (p && is_blank(static_cast<u8>(*p))) ++p;
    return p;
}

// Byte-wise comparison of two names: 0 equal, else the difference of the
// first unequal bytes.
int name_cmp(const char* a, const char* b) {
    // Unsigned bytes, so that names with bytes from 0x80 up sort above ASCII whatever the sign of
    // char.
    const u8* x = reinterpret_cast<const u8*>(a);
    const u8* y = reinterpret_cast<const u8*>(b);
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

// A word of the argument text: blanks skipped, cut at the first blank or
// control character, upper-cased.
void take_upper_word(const char* src, char* dst, int size) {
    const char* p = skip_ws(src ? src : "");
    int n = 0;
    while (*p && static_cast<u8>(*p) > ' ' && n < size - 1) dst[n++] = static_cast<char>(to_upper(static_cast<u8>(*p++)));
    dst[n] = 0;
}

// A file name from the argument text: blanks skipped, trailing blanks cut.
void take_file_name(const char* src, char* dst, int size) {
    copy_bounded(dst, skip_ws(src ? src : ""), size);
    int n = static_cast<int>(std::strlen(dst));
    while (n > 0 && static_cast<u8>(dst[n - 1]) <= ' ') dst[--n] = 0;
}

// The high bit of the first body byte marks a built-in command. An empty text macro starts with
// NUL and so counts as text.
bool is_builtin_body(const u8* body) { return body && (body[0] & 0x80); }

bool store_ready() { return mac.area.index && mac.area.text; }

// Takes back the index change and the text end of an unfinished definition. The text bytes
// themselves stay, but lie beyond the text end and will be overwritten by the next entry.
void define_undo() {
    if (!own.undo.active) return;
    macro_store& m = mac.area;
    if (own.undo.replaced) {
        m.index[own.undo.slot] = own.undo.prev;
    } else if (m.count > own.undo.slot) {
        // Closes the gap that the insertion opened. With 5 entries after an insertion at slot 2,
        // entries 3 and 4 move down to 2 and 3, and slot 4 is cleared.
        std::memmove(&m.index[own.undo.slot], &m.index[own.undo.slot + 1],
                     static_cast<size_t>(m.count - 1 - own.undo.slot) * sizeof(u16));
        m.index[m.count - 1] = 0;
    }
    m.count = own.undo.count;
    m.text_end = own.undo.text_end;
    own.undo = define_undo_rec{};
}

// The end of a listed line; 1 when the listing is to stop.
int list_line_end() { return page_newline(); }

void report_not_recorded(const char* name) {
    con_putc('\n');
    con_puts(name);
    print_msg(MSG_NOT_RECORDED);
}

}  // namespace

// ---------------------------------------------------------------------------
// Store set-up.

void macro_area_init() {
    int paras = settings.macro_paras;
    if (paras < MACRO_PARAS_MIN) paras = MACRO_PARAS_MIN;
    if (paras > MACRO_PARAS_MAX) paras = MACRO_PARAS_MAX;
    // Index and text share the requested size: 192 paragraphs are 3072 bytes, split into 148
    // entries (296 bytes) and 2776 bytes of text.
    const int entries = paras / 4 + 100;
    const int text_bytes = paras * 16 - 2 * entries;
    own.index_store = std::make_unique<u16[]>(static_cast<size_t>(entries));
    own.text_store = std::make_unique<u8[]>(static_cast<size_t>(text_bytes));
    mac.area.index = own.index_store.get();
    mac.area.index_size = entries;
    mac.area.text = own.text_store.get();
    mac.area.text_size = text_bytes;
    macro_area_reset();
}

// Empties the store but keeps its buffers. The built-in names go as well, and the position in
// builtin_def returns to its start.
void macro_area_reset() {
    macro_store& m = mac.area;
    if (m.index) std::memset(m.index, 0, static_cast<size_t>(m.index_size) * sizeof(u16));
    if (m.text) std::memset(m.text, 0, static_cast<size_t>(m.text_size));
    m.count = 0;
    m.text_end = 0;
    mac.macro_echo = 1;
    own.undo = define_undo_rec{};
    own.saved_text_end = -1;
    cmdloop.builtin_def_index = 0;
    cmdloop.builtin_def_ptr = builtin_def[0];
    mac.con_output_on = 0;
}

// Brings the macro state back to top level after a command was abandoned. A definition in progress
// is rolled back through its undo record; otherwise the text end returns to the value saved before
// the call, which drops text stored since then.
void cmd_state_reset() {
    if (own.undo.active) {
        define_undo();
    } else if (own.saved_text_end >= 0) {
        mac.area.text_end = own.saved_text_end;
    }
    own.saved_text_end = -1;
    mac.if_level = 0;
    mac.if_taken = 0;
    mac.macro_break = 0;
    mac.macro_depth = 0;
    own.cur_frame = nullptr;
    capture_end();
    con.last_con_char = static_cast<u8>(settings.prompt_char);
}

// ---------------------------------------------------------------------------
// Lookup.

const char* macro_name_at(int slot) {
    if (!store_ready() || slot < 0 || slot >= mac.area.count) return nullptr;
    return reinterpret_cast<const char*>(mac.area.text + mac.area.index[slot]);
}

const u8* macro_body_at(int slot) {
    const char* name = macro_name_at(slot);
    if (!name) return nullptr;
    // The body starts right behind the NUL of the name.
    return reinterpret_cast<const u8*>(name + std::strlen(name) + 1);
}

int macro_find_exact(const char* upper_name) {
    if (!upper_name) return -1;
    for (int slot = 0; slot < mac.area.count; ++slot)
        if (name_cmp(macro_name_at(slot), upper_name) == 0) return slot;
    return -1;
}

// Matches without regard to case and asks for no word end after the name: with AB and ABC stored,
// "abcd" finds ABC and "abd" finds AB.
int macro_find_prefix(const char* text) {
    if (!text) return -1;
    // In descending order a name comes before every shorter name that is
    // a prefix of it: the first match is the longest.
    for (int slot = 0; slot < mac.area.count; ++slot) {
        const char* name = macro_name_at(slot);
        const size_t len = std::strlen(name);
        // An empty name would match any text, so it is passed over.
        if (len && strncasecmp(text, name, len) == 0) return slot;
    }
    return -1;
}

int macro_running() { return own.cur_frame != nullptr; }

// Marks the text end to which cmd_state_reset returns if the command is abandoned;
// macro_forget_text_end withdraws the mark.
void macro_save_text_end() { own.saved_text_end = mac.area.text_end; }

void macro_forget_text_end() { own.saved_text_end = -1; }

// ---------------------------------------------------------------------------
// Definition.

void macro_define() {
    if (!store_ready()) {
        prs.cmd_err = 1;
        return;
    }
    macro_store& m = mac.area;
    // The name comes from the first argument if there is one, else from the whole input line; a
    // leading "{" is optional.
    const char* p = prs.arg_list[0] ? prs.arg_list[0] : con.input_line;
    p = skip_ws(p);
    if (*p == '{') ++p;
    while (*p && (static_cast<u8>(*p) <= ' ' || static_cast<u8>(*p) >= 0x80)) ++p;
    char name[LINE_SIZE];
    int n = 0;
    while (*p && static_cast<u8>(*p) > ' ' && static_cast<u8>(*p) < 0x80 && n < LINE_SIZE - 1)
        name[n++] = static_cast<char>(to_upper(static_cast<u8>(*p++)));
    name[n] = 0;
    if (n == 0) {
        prs.cmd_err = 1;
        return;
    }

    // Finds the slot that keeps the descending order. With D and B stored, C compares below D and
    // above B, so it stops at slot 1 and goes between them.
    int slot = 0;
    int replaced = 0;
    for (; slot < m.count; ++slot) {
        const int c = name_cmp(name, macro_name_at(slot));
        if (c == 0) {
            if (is_builtin_body(macro_body_at(slot))) {
                cmd_error(MSG_CONFLICTED_COMMAND);
                return;
            }
            replaced = 1;
            break;
        }
        if (c > 0) break;              // the stored name is lower: insert before it
    }
    // Refuses an insertion before the index is full, which keeps slot and slot + 1 inside the
    // array even when the new name goes last. With 148 entries, the last insertion accepted is
    // made at a count of 145.
    if (!replaced && m.count + 1 >= m.index_size - 1) {
        cmd_error(MSG_MACRO_BUFFERS_FULL);
        return;
    }
    const int name_at = m.text_end;
    // More than BODY_MARGIN bytes must remain behind the name: with 2776 bytes, a name ending at
    // 2695 leaves 81 and passes, one ending at 2696 leaves 80 and is refused.
    if (m.text_size - (name_at + n + 1) <= BODY_MARGIN) {
        cmd_error(MSG_MACRO_BUFFERS_FULL);
        return;
    }
    std::memcpy(m.text + name_at, name, static_cast<size_t>(n) + 1);

    // The record is complete before the index changes, because an error while the body is read may
    // leave through cmd_error without coming back here; cmd_state_reset then finds what it needs.
    own.undo.active = 1;
    own.undo.count = m.count;
    own.undo.slot = slot;
    own.undo.replaced = replaced;
    own.undo.prev = m.index[slot];
    own.undo.text_end = m.text_end;
    if (!replaced) {
        std::memmove(&m.index[slot + 1], &m.index[slot], static_cast<size_t>(m.count - slot) * sizeof(u16));
        ++m.count;
    }
    m.index[slot] = static_cast<u16>(name_at);

    macro_read_body(name_at + n + 1);
    if (!macro_body_complete()) {
        define_undo();                 // the report did not abandon (monitor-assemble mode)
        return;
    }
    own.undo = define_undo_rec{};
}

// Tells whether a line opens a block. Keyword and brace must be adjacent and start the line after
// blanks; case does not matter. A bare "{" counts too.
int is_block_open(const char* line) {
    static const char* const openers[] = {"WHILE{", "DO{", "IF{", "}ELSEIF{", "FOR{", "}ELSE{", "REPEAT{"};
    if (!line) return 0;
    const char* p = skip_ws(line);
    if (*p == '{') return 1;
    for (const char* kw : openers)
        if (keyword_len(p, kw)) return 1;
    return 0;
}

int macro_body_complete() { return own.body_complete; }

// Reads continuation lines into the text area from offset out until the matching "}", which is not
// stored. The text end moves only once the body is complete, so a body broken off leaves it where
// it was. Callers learn the outcome from macro_body_complete.
void macro_read_body(int out) {
    macro_store& m = mac.area;
    own.body_complete = 0;
    if (!store_ready() || out < 0 || m.text_size - out <= BODY_MARGIN) {
        cmd_error(MSG_MACRO_BUFFERS_FULL);
        return;
    }
    int w = out;
    // Starts at 1 for the brace that opened this body.
    int nesting = 1;
    char line[LINE_SIZE];
    for (;;) {
        if (!read_cont_line()) {
            cmd_error(MSG_MACRO_DEFINITION_OPEN);
            return;
        }
        // A private copy, so that the line being checked and stored does not depend on the shared
        // input buffer.
        copy_bounded(line, con.input_line, LINE_SIZE);
        const char* first = skip_ws(line);
        // Opening is counted before closing, so "}ELSE{" goes from 1 to 2 and back to 1. In the
        // other order it would reach 0 and end the body too early.
        if (is_block_open(first)) ++nesting;
        if (*first == '}' && --nesting == 0) break;
        const int len = static_cast<int>(std::strlen(line));
        if (m.text_size - (w + len + 1) <= BODY_MARGIN) {
            cmd_error(MSG_MACRO_BUFFERS_FULL);
            return;
        }
        std::memcpy(m.text + w, line, static_cast<size_t>(len));
        w += len;
        m.text[w++] = CR;
        prs.cmd_err = 0;
    }
    // With no lines before the "}", the body is just this NUL.
    m.text[w++] = 0;
    m.text_end = w;
    own.body_complete = 1;
}

// ---------------------------------------------------------------------------
// Calls.

void macro_run_frame(const u8* text, const char* const* args, int nargs) {
    macro_frame f;
    int used = 0;
    for (int i = 0; i < FRAME_ARGS && i < nargs; ++i) {
        const char* a = args[i];
        // A missing argument keeps its null pointer and later expands to nothing.
        if (!a) continue;
        const int len = static_cast<int>(std::strlen(a));
        // An argument that no longer fits is dropped together with those after it; none is cut
        // short.
        if (used + len + 1 > static_cast<int>(sizeof f.text)) break;
        // Copied because later macro lines are written into con.input_line and parsed anew, while
        // the arguments must last for the whole frame.
        std::memcpy(f.text + used, a, static_cast<size_t>(len) + 1);
        f.arg[i] = f.text + used;
        used += len + 1;
    }
    f.pos = text;
    frame_scope scope(&f);
    // An IF{ whose "}" the frame never reached (BREAK, the frame's end) is
    // over when the frame is.
    const int if_level = mac.if_level, if_taken = mac.if_taken;
    macro_run();
    mac.if_level = if_level;
    mac.if_taken = if_taken;
}

void macro_call(const u8* body) {
    const char* args[FRAME_ARGS] = {};
    int n = 0;
    for (; n < FRAME_ARGS && n < MAX_ARGS && prs.arg_list[n]; ++n) args[n] = n == 0 ? skip_ws(prs.arg_list[0]) : prs.arg_list[n];
    macro_run_frame(body, args, n);
    // A break value of 1 ends with this call, so the calling macro carries on; other values are
    // passed up unchanged.
    if (mac.macro_break == 1) mac.macro_break = 0;
}

// Executes lines until next_command_line has no more. The depth is raised before the test, so
// level 15 still runs and level 16 is refused; depth_scope lowers it again on either way out.
void macro_run() {
    depth_scope depth;
    if (mac.macro_depth > MAX_NEST) {
        cmd_error(MSG_MACRO_NESTS_OVERFLOW);
        return;
    }
    for (;;) {
        // The poll comes first, so that a stop it brings to light is handled in the same pass,
        // before the next command.
        if (tgt.run_state == TGT_RUNNING) run_poll();
        if (tgt.run_state == TGT_STOP_SEEN) stop_done();
        // The prompt is shown only while the frame has text left, so no stray prompt follows the
        // last line.
        if (own.cur_frame && own.cur_frame->pos && *own.cur_frame->pos) {
            if (con.last_con_char != '\n') echo_char('\n');
            echo_char(settings.prompt_char);
        }
        if (!next_command_line()) break;
        cmd_split_exec();
    }
}

// Expands the next line of the current frame into con.input_line and returns 1, or returns 0 at
// the end and leaves that buffer alone. A line counts only when its CR is reached; text that ends
// in NUL without one is not delivered.
int macro_next_line() {
    if (!own.cur_frame || !own.cur_frame->pos) return 0;
    const u8* p = own.cur_frame->pos;
    char work[LINE_SIZE];
    int n = 0;
    auto put = [&](int c) {
        // Characters beyond the buffer are dropped, but reading goes on to the CR, so the next
        // call starts at a proper line start.
        if (n < LINE_SIZE - 1) work[n++] = static_cast<char>(c);
    };
    for (;;) {
        const u8 c = *p;
        if (c == 0) {
            own.cur_frame->pos = p;
            return 0;
        }
        ++p;
        if (c == CR) break;
        if (c != '%') {
            put(c);
            continue;
        }
        const u8 d = *p;
        if (d >= '0' && d <= '9') {
            ++p;
            const char* a = own.cur_frame->arg[d - '0'];
            if (!a) continue;
            int len = static_cast<int>(std::strlen(a));
            // Brackets group an argument and are removed here. "[1 2]" has length 5, so the
            // pointer skips the "[" and 3 characters, "1 2", are put. The last character is
            // dropped without a look at what it is.
            if (a[0] == '[') {
                ++a;
                len = len >= 2 ? len - 2 : 0;
            }
            for (int i = 0; i < len; ++i) put(static_cast<u8>(a[i]));
        } else if (d != CR && d != 0) {
            // Any other character after "%" stands for itself, so "%%" yields one "%".
            ++p;
            put(d);
        }
        // '%' before the line end stands for the line end itself.
    }
    work[n] = 0;
    own.cur_frame->pos = p;
    std::memcpy(con.input_line, work, static_cast<size_t>(n) + 1);
    return 1;
}

// ---------------------------------------------------------------------------
// Statements.

void block_close() {
    if (prs.arg_count > 1 || mac.if_level <= 0) {
        prs.cmd_err = 1;
        return;
    }
    --mac.if_level;
    mac.if_taken = mac.if_level;
}

void cmd_kill(int) {
    if (macro_running()) {
        cmd_error(MSG_MACRO_DELETED_IN_MACRO);
        return;
    }
    const char* p = skip_ws(prs.arg_cursor ? prs.arg_cursor : "");
    // The star has to stand alone; "*X" is looked up as a name instead.
    if (p[0] == '*' && (p[1] == 0 || is_blank(static_cast<u8>(p[1])))) {
        echo_char('\n');
        mac.init_suppressed = 1;
        macro_area_reset();
        abort_to_loop();
    }
    char name[LINE_SIZE];
    take_upper_word(p, name, LINE_SIZE);
    if (!name[0]) {
        print_msg(MSG_ILLEGAL_SYNTAX);
        return;
    }
    const int slot = macro_find_exact(name);
    if (slot < 0 || is_builtin_body(macro_body_at(slot))) {
        report_not_recorded(name);
        return;
    }
    macro_store& m = mac.area;
    // Offset and length are taken while the entry is still intact; the moves below overwrite both
    // index and text.
    const int at = m.index[slot];
    const char* entry = reinterpret_cast<const char*>(m.text + at);
    const int name_len = static_cast<int>(std::strlen(entry)) + 1;
    const int len = name_len + static_cast<int>(std::strlen(entry + name_len)) + 1;
    std::memmove(&m.index[slot], &m.index[slot + 1], static_cast<size_t>(m.count - 1 - slot) * sizeof(u16));
    --m.count;
    m.index[m.count] = 0;
    std::memmove(m.text + at, m.text + at + len, static_cast<size_t>(m.text_end - at - len));
    // The index is in name order but the text in order of definition, so all offsets are checked.
    // Removing 30 bytes at 20 turns offset 50 into 20 and leaves offset 0 alone.
    for (int i = 0; i < m.count; ++i)
        if (m.index[i] > at) m.index[i] = static_cast<u16>(m.index[i] - len);
    m.text_end -= len;
    std::memset(m.text + m.text_end, 0, static_cast<size_t>(len));
}

namespace {

// Writes the text macros in the form that macro_define and macro_read_body accept: "{" with the
// name, the lines, then "}" on its own line. The file opens with nlist and closes with list, the
// statements that clear and set con_output_on.
void mlist_to_file(const char* file) {
    char fname[LINE_SIZE];
    take_file_name(file, fname, LINE_SIZE);
    if (!fname[0]) {
        prs.cmd_err = 1;
        return;
    }
    if (!redirect_open_name(fname, 0)) return;
    redirect_puts("* loading ");
    redirect_puts(fname);
    redirect_puts("\nnlist\n");
    // Walking the descending index backwards gives names in ascending order.
    for (int slot = mac.area.count - 1; slot >= 0; --slot) {
        const u8* body = macro_body_at(slot);
        if (is_builtin_body(body)) continue;
        redirect_puts("{");
        redirect_puts(macro_name_at(slot));
        redirect_puts("\n");
        redirect_puts(reinterpret_cast<const char*>(body));
        redirect_puts("}\n");
    }
    redirect_puts("list\n* load end\n");
    redirect_close();
}

}  // namespace

void cmd_mlist() {
    con_putc('\n');
    expr.page_count = 0;
    const char* p = skip_ws(prs.arg_cursor ? prs.arg_cursor : "");
    if (*p == '>') {
        mlist_to_file(p + 1);
        return;
    }
    char name[LINE_SIZE];
    take_upper_word(p, name, LINE_SIZE);
    if (!name[0]) {
        for (int slot = mac.area.count - 1; slot >= 0; --slot) {
            if (is_builtin_body(macro_body_at(slot))) continue;
            con_puts(macro_name_at(slot));
            if (list_line_end()) return;
        }
        return;
    }
    const int slot = macro_find_exact(name);
    const u8* body = slot < 0 ? nullptr : macro_body_at(slot);
    if (!body || is_builtin_body(body)) {
        report_not_recorded(name);
        return;
    }
    for (const u8* b = body; *b; ++b) {
        if (*b == CR) {
            // The last CR makes no new line, and a stop request at a line end leaves the rest
            // unlisted.
            if (b[1] && list_line_end()) return;
        } else {
            con_putc(*b);
        }
    }
}

// Handles "name=value", "name=CAN" to delete, and a bare name, whose value is then read from the
// keyboard. The name keeps its case and ends at the first blank or "=".
void cmd_define_symbol() {
    const char* p = skip_ws(prs.arg_cursor ? prs.arg_cursor : "");
    if (!*p) {
        cmd_error(MSG_ILLEGAL_DATA);
        return;
    }
    const char* eq = std::strchr(p, '=');
    char name[LINE_SIZE];
    int n = 0;
    const char* name_end = eq ? eq : p + std::strlen(p);
    while (p + n < name_end && n < LINE_SIZE - 1 && !is_blank(static_cast<u8>(p[n]))) {
        name[n] = p[n];
        ++n;
    }
    name[n] = 0;
    if (!name[0]) {
        cmd_error(MSG_ILLEGAL_DATA);
        return;
    }
    char value_line[LINE_SIZE];
    if (eq) {
        const char* v = eq + 1;
        // CAN must follow the "=" directly and end there or at a blank; "CAN1" is evaluated as an
        // expression.
        if (keyword_len(v, "CAN") && (v[3] == 0 || is_blank(static_cast<u8>(v[3])))) {
            if (sym_delete(name) != 0) cmd_error(MSG_ILLEGAL_DATA);
            return;
        }
        copy_bounded(value_line, v, LINE_SIZE);
    } else {
        con_putc('\n');
        value_line[0] = 0;
        kbd_read_line(value_line);
        value_line[LINE_SIZE - 1] = 0;
    }
    prs.cmd_err = 0;
    prs.arg_cursor = value_line;
    const u32 value = parse_addr_expr();
    if (prs.cmd_err) {
        cmd_error(MSG_ILLEGAL_DATA);
        return;
    }
    // The old symbol is removed only after the new value has parsed, so a bad expression leaves it
    // in place. The result is ignored, since a name not yet defined is no error here.
    sym_delete(name);
    if (sym_insert_sorted(name, value, CHAIN_NONE) != 0) {
        cmd_error(MSG_DEBUG_INFO_FULL);
        return;
    }
    if (!macro_running()) print_msg(MSG_REGISTERED_SYMBOL);
}

// Rejects the statement by raising cmd_err, whereas stmt_nothing accepts it without effect.
void stmt_unused() { prs.cmd_err = 1; }
void stmt_kill() { cmd_kill(0); }
void stmt_nothing() {}
void stmt_sall() { mac.macro_echo = 0; }
void stmt_lall() { mac.macro_echo = 1; }
void stmt_list() { mac.con_output_on = 1; }
void stmt_nlist() { mac.con_output_on = 0; }
void stmt_append() { redirect_open(1); }
void stmt_create() { redirect_open(0); }

// ---------------------------------------------------------------------------
// String helpers.

int keyword_len(const char* text, const char* upper_name) {
    if (!text || !upper_name) return 0;
    int n = 0;
    while (upper_name[n]) {
        if (to_upper(static_cast<u8>(text[n])) != static_cast<u8>(upper_name[n])) return 0;
        ++n;
    }
    return n;
}

// Clears pointers and owning buffers together, so mac.area is not left pointing at freed memory.
// macro_area_init has to run again before macros can be stored.
void macro_defaults() {
    mac = {};
    own = {};
    macro_io_defaults();
}

void beep() {
    speaker_beep(20);
    h_beep();
}
