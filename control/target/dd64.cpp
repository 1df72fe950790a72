// The 64DD disk drive: the commands DDW, DDR and LEOWRITE, the drive
// program's exchange, the IPL image and the restore of the target.
//
// Notes on behaviour chosen here:
// - Block numbers and counts (-L, -T, -W a-b, the start and end blocks,
//   /O:, /S:, /T:) are decimal unless prefixed; -A and /A: are
//   expressions. Start and end block lie in 0-4291, the end not below the
//   start; in -W a-b, b not below a; a range past the file's end is
//   refused, as a negative rest is; an ID file shorter than 32 bytes is
//   padded with zeros.
// - The staging area (0xB0500000, the staged bytes) and dd64.drv and
//   ipl4rom from 0xB0000000 must lie in the enabled emulation ROM: else
//   " N64DD ERROR" and nothing is loaded. A staging copy that comes back
//   short, and a drive that takes more bytes than were staged, are drive
//   errors; every failure once the drive program is loaded restores the
//   target.
// - The header checksum words written after dd64.drv are the only header
//   bytes rewritten: dd64.drv (and ipl4rom) keep their own boot code.
// - The drive's answers are read exactly: n bytes of a block arrive as
//   ceil(n / 4) words and exactly n bytes go to the file.
// - The drive program stays loaded after a command when /C is given, when
//   the next line of the macro input is itself a DDW, DDR or LEOWRITE
//   line, or, for a script's line, when another LEOWRITE line follows in
//   the script; otherwise (and always after the disk information) the
//   target is restored, except under the load command's diff-load
//   listing.
// - ipl4rom's checksum covers the whole file. Its shortcut (only the first
//   64 KB copied) is not tried while the drive program holds the target
//   outside the diff-load listing: the monitor could not take the
//   checksum then; the full load restores the target first.
// - The drive program holding the target is remembered apart from the
//   drive-loaded flag (which ipl4rom's shortcut clears under the diff-load
//   listing while the drive program still runs): the next 64DD command or
//   RESET DD restores the target first, where it would otherwise ask the
//   drive program for the monitor's checksum words.
// - In the disk information a byte of the name or of the serial outside
//   0x20-0x7E shows as a blank.
// - Every wait of the drive (no disk, an unformatted disk) ends on Esc,
//   Ctrl+C and the break keys: the command is abandoned and the target
//   restored.
// - Off-line (no monitor serves the debugger) the drive program cannot be
//   started: the 64DD commands say " N64DD ERROR" and do nothing; ipl4rom
//   is copied whole, with no checksum words and no checksum taken.
#include "control/target/dd64.h"

#include <cstring>
#include <exception>
#include <string>

#include "common/bytes.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/link/hostio.h"
#include "control/core/ui/keyboard.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/load/loadcmd.h"
#include "control/target/board.h"
#include "control/target/config.h"
#include "control/target/mailbox.h"
#include "control/target/memfile.h"
#include "control/target/target.h"
#include "platform/dos/dos.h"

dd64_state dd64;

namespace {

constexpr u32 ROM_BASE = ROM_IMAGE_BASE;     // the emulation ROM's first byte
constexpr u32 STAGE_ADDR = 0xB0500000;
constexpr u32 STAGE_MAX = 0x100000;         // bytes staged at a time
constexpr u32 LBA_LAST = 4291;
constexpr u32 IPL_SHORTCUT = 0x10000;       // the shortcut copies this much of ipl4rom
constexpr u32 CHECKSUM_GRANULE = 32;

// The drive program's answers and the request's flags.
constexpr u32 ANSWER_ERROR = 0xFFFFFFFF;
constexpr u32 ANSWER_NO_DISK = 0xFFFFFFFE;
constexpr u32 ANSWER_FORMAT = 0xFFFFFFFD;
constexpr u32 FLAG_READ = 0x01, FLAG_FORMAT = 0x02, FLAG_INFO = 0x04, FLAG_ID = 0x08;
constexpr u32 KIND_TOO_LARGE = 2;

// The disk ID record.
constexpr int ID_SIZE = 32;
constexpr int ID_SERIAL = 8, ID_SERIAL_END = 16;
constexpr int ID_DATE = 17;
constexpr char ID_MARK[6] = "QZN64";       // with its NUL, bytes 8 to 13

constexpr int READ_BUF = 2048;
constexpr int NAME_SIZE = 256;
constexpr char DRV_FILE[] = "dd64.drv";
constexpr char IPL_FILE[] = "ipl4rom";
constexpr char IPL_ROOT_PATH[] = "/usr/lib/PR/ipl4rom";

enum dd_form { FORM_DDW, FORM_DDR, FORM_LEOWRITE };

struct dd_request {
    u32 type = 0xFFFFFFFF;
    u32 start = 0, end = 0;
    u32 addr = 0;
    u32 flags = 0;
    u32 offset = 0, count = 0;
    bool end_given = false, count_given = false, addr_given = false;
    bool keep = false;                 // /C
    std::string file, id_file;
};

[[noreturn]] void syntax() {
    cmd_error(MSG_ILLEGAL_DATA);
    abort_to_loop();
}

// ---------------------------------------------------------------- parsing

bool word_end(char c) { return c == 0 || c == ' ' || c == '\t' || c == ','; }

// A file name at the cursor: up to a blank, a comma or the end.
std::string name_word() {
    skip_blanks();
    std::string s;
    while (!word_end(*prs.arg_cursor)) s += *prs.arg_cursor++;
    return s;
}

// The value of a text on its own: a decimal number (parse_number) or an
// expression, all of it taken.
u32 value_of(const std::string& text, bool number) {
    if (text.empty()) syntax();
    char buf[LINE_SIZE];
    copy_bounded(buf, text.c_str(), sizeof buf);
    char* const saved = prs.arg_cursor;
    prs.arg_cursor = buf;
    const u32 v = number ? parse_number() : parse_expr();
    const bool whole = *skip_blanks_at(prs.arg_cursor) == 0;
    prs.arg_cursor = saved;
    if (prs.cmd_err || !whole) syntax();
    return v;
}

u32 number_word() { return value_of(name_word(), true); }
u32 block_word() {
    const u32 v = number_word();
    if (v > LBA_LAST) syntax();
    return v;
}

// DDW [-i] [-I idfile] [-L n] [-W a-b] [-T n] [-F] [-A value] file
void parse_ddw(dd_request& r) {
    for (;;) {
        skip_blanks();
        const char* p = prs.arg_cursor;
        if (*p != '-') break;
        const char letter = p[1];
        if (letter == 0) syntax();
        prs.arg_cursor += 2;
        if (letter == 'i') {
            r.flags |= FLAG_INFO;
        } else if (letter == 'I') {
            r.id_file = name_word();
            if (r.id_file.empty()) syntax();
            continue;
        } else {
            switch (to_upper(static_cast<u8>(letter))) {
            case 'L': r.start = block_word(); continue;
            case 'T': r.type = number_word(); continue;
            case 'A': r.addr = value_of(name_word(), false); r.addr_given = true; continue;
            case 'F': r.flags |= FLAG_FORMAT; break;
            case 'W': {
                // a-b: the '-' right after a.
                const std::string w = name_word();
                const size_t dash = w.find('-', 1);
                if (dash == std::string::npos) syntax();
                const u32 a = value_of(w.substr(0, dash), true);
                const u32 b = value_of(w.substr(dash + 1), true);
                if (b < a || b - a == 0xFFFFFFFF) syntax();   // the count would wrap
                r.offset = a;
                r.count = b - a + 1;
                r.count_given = true;
                continue;
            }
            default: syntax();
            }
        }
        if (!word_end(*prs.arg_cursor) || *prs.arg_cursor == ',') syntax();
    }
    if (r.flags & FLAG_INFO) {
        if (*skip_blanks_at(prs.arg_cursor)) syntax();
        return;
    }
    r.file = name_word();
    if (r.file.empty() || *skip_blanks_at(prs.arg_cursor)) syntax();
}

// The option after '/': its name (case-insensitive), then ':' and a value
// for those that take one.
bool option(const char* name) {
    const char* after = keyword_prefix(name, prs.arg_cursor);
    if (!after) return false;
    const size_t n = static_cast<size_t>(after - prs.arg_cursor);
    if (name[n - 1] != ':' && !word_end(*after)) return false;
    prs.arg_cursor += n;
    return true;
}

// DDR file,start[,end][,/C][,/S:n][,/ID:file] and
// LEOWRITE file,start[,end][,/C][,/O:n][,/T:n][,/A:v][,/F][,/S:n][,/ID:file]
void parse_line_form(dd_request& r, bool read) {
    r.file = name_word();
    skip_blanks();
    if (r.file.empty() || *prs.arg_cursor != ',') syntax();
    ++prs.arg_cursor;
    r.start = block_word();
    bool first = true;
    for (;;) {
        skip_blanks();
        if (*prs.arg_cursor == 0) break;
        if (*prs.arg_cursor != ',') syntax();
        ++prs.arg_cursor;
        skip_blanks();
        if (*prs.arg_cursor != '/') {
            if (!first) syntax();
            r.end = block_word();
            if (r.end < r.start) syntax();
            r.end_given = true;
            first = false;
            continue;
        }
        first = false;
        ++prs.arg_cursor;
        if (option("ID:")) {
            r.id_file = name_word();
            if (r.id_file.empty()) syntax();
        } else if (option("C")) {
            r.keep = true;
        } else if (option("S:")) {
            r.count = number_word();
            r.count_given = true;
        } else if (read) {
            syntax();               // /O:, /T:, /A: and /F write
        } else if (option("O:")) {
            r.offset = number_word();
        } else if (option("T:")) {
            r.type = number_word();
        } else if (option("A:")) {
            r.addr = value_of(name_word(), false);
            r.addr_given = true;
        } else if (option("F")) {
            r.flags |= FLAG_FORMAT;
        } else {
            syntax();
        }
    }
    if (read) r.flags |= FLAG_READ;
}

void parse(dd_form form, dd_request& r) {
    if (form == FORM_DDW) {
        parse_ddw(r);
        return;
    }
    skip_blanks();
    if (form == FORM_DDR && keyword_prefix("/I", prs.arg_cursor) &&
        *skip_blanks_at(keyword_prefix("/I", prs.arg_cursor)) == 0) {
        r.flags |= FLAG_INFO;
        return;
    }
    parse_line_form(r, form == FORM_DDR);
}

// ---------------------------------------------------------------- the target side

// [addr, addr + n) inside the enabled emulation ROM.
bool rom_holds(u32 addr, u32 n) {
    if (n == 0) return true;
    const u32 a = addr & tcfg.phys_mask;
    return tcfg.rom_end >= tcfg.rom_start && a >= tcfg.rom_start && u64{a} + n - 1 <= tcfg.rom_end;
}

// n bytes of the file from offset into the emulation ROM from addr; the
// bytes copied.
u32 file_to_rom(host_fd h, u32 offset, u32 addr, u32 n) {
    if (h_lseek(h, static_cast<s32>(offset), 0) != static_cast<s32>(offset)) return 0;
    if (mem_copyfile(h, addr, 1, addr + n) != MF_OK) return 0;
    return mfile.done;
}

s32 file_size(host_fd h) {
    const s32 n = h_lseek(h, 0, 2);
    h_lseek(h, 0, 0);
    return n;
}

// The drive's next answer, after its waits: the first wait that comes is
// shown once. Esc, Ctrl+C and the break keys end a wait as a break in the
// mailbox's own waits does (the target is restored on the way out).
u32 drive_answer() {
    bool shown = false;
    for (;;) {
        const u32 a = mbx_get32();
        if (a != ANSWER_NO_DISK && a != ANSWER_FORMAT) return a;
        if (!shown) {
            con_puts(a == ANSWER_NO_DISK ? "\nInsert a disk" : "\nFormat a disk");
            dirty_flush();
            shown = true;
        }
        if (chk_abort() || break_key()) mbx_abandon();
    }
}

// A failure of the drive work: message 115 and its text, the target
// restored; the command ends with the error flag.
void drive_failed(const std::string& text) {
    error_msg(MSG_N64DD_ERROR);
    con_puts(text.c_str());
    dd_restore();
    prs.cmd_err = 1;
}

// The drive's error report after its 0xFFFFFFFF answer.
void drive_error_report() {
    const u32 status = mbx_get32() & 0xFF;
    const u32 sense = mbx_get32() & 0xFF;
    const u32 kind = mbx_get32() & 0xFF;
    char text[LINE_SIZE];
    if (kind == KIND_TOO_LARGE) {
        const u32 space = mbx_get32();
        const u32 size = mbx_get32();
        buf_format(text, sizeof text, "\n File is too large: remaining disk space %ld, filesize %ld", space, size);
    } else {
        buf_format(text, sizeof text, " : status = 0x%x, sense = 0x%x", status, sense);
    }
    drive_failed(text);
}

// The drive program into the emulation ROM, the header checksum words, the
// reset and its first answer. false after a failure (reported).
bool drive_load() {
    dd_restore();
    host_file drv{sysfile_open(DRV_FILE)};
    if (!drv.ok()) cmd_error(MSG_NO_DD64_DRV);
    const s32 size = file_size(drv.fd);
    if (size < 0 || !rom_holds(ROM_BASE, static_cast<u32>(size))) {
        drive_failed("");
        return false;
    }
    dd64.drive_loaded = 1;
    if (file_to_rom(drv.fd, 0, ROM_BASE, static_cast<u32>(size)) != static_cast<u32>(size)) {
        drive_failed("");
        return false;
    }
    drv.close();
    boot_checksum_set(nullptr);
    mbx_drain();
    cpu_reset(5);
    dd64.drive_running = 1;
    if (mbx_get32() == ANSWER_ERROR) {
        drive_failed(" : Can't found N64 disk drive");
        return false;
    }
    return true;
}

u8 bcd(int v) { return static_cast<u8>(((v / 10) % 10) << 4 | v % 10); }

// The PC's date and time into bytes 17 to 23, the mark into 8 to 13.
void id_stamp(u8* id) {
    const dos_date_time t = dos_now();
    const int yy = t.year % 100;
    id[ID_DATE] = yy < 90 ? 0x20 : 0x19;
    id[ID_DATE + 1] = bcd(yy);
    id[ID_DATE + 2] = bcd(t.month);
    id[ID_DATE + 3] = bcd(t.day);
    id[ID_DATE + 4] = bcd(t.hour);
    id[ID_DATE + 5] = bcd(t.minute);
    id[ID_DATE + 6] = bcd(t.second);
    std::memcpy(id + ID_SERIAL, ID_MARK, sizeof ID_MARK);
}

int shown_char(u8 c) { return c >= 0x20 && c <= 0x7E ? c : ' '; }

// The information answer: address, IPL, the ID record, shown.
void show_info(u32 type) {
    const u32 addr = mbx_get32();
    const u32 ipl = mbx_get32();
    u8 id[ID_SIZE];
    for (int i = 0; i < ID_SIZE; i += 4) put_le32(id + i, mbx_get32le());
    con_puts("\n  Type  Start Addr  IPL  NAME  Ver. DiskNo  Usage        Serial");
    put_format("\n    %ld   0x%08lx  %3ld  %c%c%c%c   %02x    %02x     %04x   ", type, addr, ipl, shown_char(id[0]),
               shown_char(id[1]), shown_char(id[2]), shown_char(id[3]), id[4], id[5], id[6] | id[7] << 8);
    for (int i = ID_SERIAL; i < ID_SERIAL_END; ++i) put_format("%02x", id[i]);
    con_putc('(');
    for (int i = ID_SERIAL; i < ID_SERIAL_END; ++i) con_putc(shown_char(id[i]));
    con_putc(')');
    put_format("\n Last modifiyd %x%x/%x/%x %x:%x:%x", id[ID_DATE], id[ID_DATE + 1], id[ID_DATE + 2],
               id[ID_DATE + 3], id[ID_DATE + 4], id[ID_DATE + 5], id[ID_DATE + 6]);
}

// Write rounds: stage, the drive's n, the staging address, its
// acknowledgement. false after a failure (reported).
bool write_rounds(host_fd h, u32 offset, u32 count) {
    for (;;) {
        const u32 want = count < STAGE_MAX ? count : STAGE_MAX;
        const u32 staged = want ? file_to_rom(h, offset, STAGE_ADDR, want) : 0;
        if (staged != want) {
            drive_failed("");
            return false;
        }
        const u32 n = drive_answer();
        if (n == 0) return true;
        if (n == ANSWER_ERROR) {
            drive_error_report();
            return false;
        }
        if (n > staged) {
            drive_failed("");
            return false;
        }
        mbx_put32(STAGE_ADDR);
        mbx_get32();
        count -= n;
        offset += n;
    }
}

// Read rounds: n, then n bytes as ceil(n / 4) words, into the file. A
// short write of the file ends them (the drive is restored, whatever it
// still had to send).
bool read_rounds(host_fd h) {
    u8 buf[READ_BUF];
    int fill = 0;
    const auto flushed = [&]() {
        const bool ok = fill == 0 || h_write(h, buf, fill) == fill;
        fill = 0;
        if (!ok) {
            error_msg(MSG_DISK_FULL);
            dd_restore();
            prs.cmd_err = 1;
        }
        return ok;
    };
    for (;;) {
        const u32 n = drive_answer();
        if (n == 0) break;
        if (n == ANSWER_ERROR) {
            drive_error_report();
            return false;
        }
        for (u32 i = 0; i < n; i += 4) {
            u8 w[4];
            put_le32(w, mbx_get32le());
            for (u32 k = 0; k < 4 && i + k < n; ++k) {
                buf[fill++] = w[k];
                if (fill == READ_BUF && !flushed()) return false;
            }
        }
    }
    return flushed();
}

// Whether the macro input's next line is a 64DD command of its own.
bool macro_more_dd() {
    char line[LINE_SIZE];
    if (!macro_file_next_line(line, sizeof line)) return false;
    const char* p = skip_blanks_at(line);
    return keyword_prefix("DDW", p) || keyword_prefix("DDR", p) || keyword_prefix("LEOWRITE", p);
}

// The request, after parsing. script_more: -1 typed (or from a macro),
// else whether another LEOWRITE line follows in the script.
void dd_run(dd_request& r, int script_more) {
    if (settings.offline_mode) {
        drive_failed("");
        return;
    }
    if (!dld_show(r.start)) return;
    const bool info = (r.flags & FLAG_INFO) != 0;
    const bool read = (r.flags & FLAG_READ) != 0;

    u8 id[ID_SIZE] = {};
    if (!r.id_file.empty()) {
        char name[NAME_SIZE];
        copy_bounded(name, r.id_file.c_str(), sizeof name);
        path_join(name, sizeof name);
        host_file f{h_open(name, 0)};
        if (!f.ok()) cmd_error(MSG_UNABLE_TO_OPEN_FILE);
        if (h_read(f.fd, id, ID_SIZE) < 0) std::memset(id, 0, sizeof id);
        r.flags |= FLAG_ID;
    }

    host_file data{HOST_FD_FAIL};
    if (!info) {
        char name[NAME_SIZE];
        copy_bounded(name, r.file.c_str(), sizeof name);
        path_join(name, sizeof name);
        if (read) {
            data.fd = h_create(name);
            if (!data.ok()) cmd_error(MSG_ILLEGAL_DATA);
        } else {
            data.fd = h_open(name, 0);
            if (!data.ok()) cmd_error(MSG_UNABLE_TO_OPEN_FILE);
            const s32 size = file_size(data.fd);
            if (size < 0 || r.offset > static_cast<u32>(size)) cmd_error(MSG_ILLEGAL_DATA);
            if (!r.count_given) r.count = static_cast<u32>(size) - r.offset;
            else if (u64{r.offset} + r.count > static_cast<u32>(size)) cmd_error(MSG_ILLEGAL_DATA);
        }
    }
    if (r.count == 0 && !r.end_given) r.end = r.start;

    // The staging area must be emulation ROM; nothing is loaded otherwise.
    if (!info && !read && !rom_holds(STAGE_ADDR, r.count < STAGE_MAX ? r.count : STAGE_MAX)) {
        drive_failed("");
        return;
    }

    if (!dd64.drive_running || r.start == 0 || info || (r.flags & FLAG_FORMAT) || r.addr_given) {
        if (!drive_load()) return;
    }

    for (u32 w : {r.type, r.start, r.count, r.addr, r.end, r.flags}) mbx_put32(w);
    if (info) {
        const u32 type = drive_answer();
        if (type == ANSWER_ERROR) {
            drive_error_report();
            return;
        }
        show_info(type);
        dd_restore();
        return;
    }
    id_stamp(id);
    for (int i = 0; i < ID_SIZE; i += 4) mbx_put32le(get_le32(id + i));
    const u32 type = drive_answer();
    if (type == ANSWER_ERROR) {
        drive_error_report();
        return;
    }
    const u32 ipl = mbx_get32();
    const u32 addr = mbx_get32();
    mbx_get32();                        // the disk's remaining space
    dd64.lbas_done = mbx_get32();
    if (!lcmd.diff_running) {
        put_format("\n (Tyep:%ld,Addr:0x%lx,IPL:%ld)", type, addr, ipl);
        dirty_flush();
    }
    if (read ? !read_rounds(data.fd) : !write_rounds(data.fd, r.offset, r.count)) return;
    data.close();
    if (!lcmd.diff_running) {
        put_format("  LBA=(%ld,%ld)", r.start, r.start + dd64.lbas_done - 1);
        dirty_flush();
    }
    const bool keep = r.keep || (script_more >= 0 ? script_more != 0 : macro_more_dd());
    if (!keep && !lcmd.diff_running) dd_restore();
}

// An abandon of drive work (a break key in a drive wait) restores the
// target on its way. An abandon of that restore (the break key still held)
// leaves the restore due and lets the first abandon go on: the command
// loop restores the target before its next prompt (dd_restore_if_due).
class restored_on_abandon {
public:
    restored_on_abandon() : in_flight_(std::uncaught_exceptions()) {}
    ~restored_on_abandon() noexcept(false) {
        if (std::uncaught_exceptions() == in_flight_) return;
        dd64.restore_due = dd64.drive_loaded || dd64.drive_running;
        guard_undo(in_flight_, dd_restore);
    }
    restored_on_abandon(const restored_on_abandon&) = delete;
    restored_on_abandon& operator=(const restored_on_abandon&) = delete;

private:
    int in_flight_;
};

void dd_request_run(dd_request& r, int script_more) {
    restored_on_abandon guard;
    dd_run(r, script_more);
}

}  // namespace

// ---------------------------------------------------------------- entry points

void cmd_dd() {
    if (tgt.run_state == TGT_RUNNING) cmd_error(MSG_TARGET_RUNNING);
    const char last = prs.arg_cursor > con.cmd_buf ? static_cast<char>(to_upper(static_cast<u8>(prs.arg_cursor[-1]))) : 0;
    const dd_form form = last == 'E' ? FORM_LEOWRITE : last == 'R' ? FORM_DDR : FORM_DDW;
    dd_request r;
    parse(form, r);
    dd_request_run(r, -1);
}

int dd_write_line(char* args, int more) {
    prs.cmd_err = 0;
    prs.arg_cursor = args;
    if (tgt.run_state == TGT_RUNNING) cmd_error(MSG_TARGET_RUNNING);
    dd_request r;
    parse(FORM_LEOWRITE, r);
    dd_request_run(r, more);
    return prs.cmd_err ? 1 : 0;
}

void dd_restore() {
    if (!dd64.drive_loaded && !dd64.drive_running) return;
    target_reinit();
    pi_timing_set(tcfg.mon_speed);
}

void dd_init_forget() { dd64.drive_loaded = dd64.drive_running = dd64.restore_due = 0; }

void dd_restore_if_due() {
    if (dd64.restore_due) dd_restore();
}

u32 rom_checksum() {
    mbx_setparam(0, ROM_BASE);
    mbx_setparam(1, CHECKSUM_GRANULE);
    mbx_setparam(2, ROM_BASE + dd64.ipl_length);
    mbx_cmd(MC_CHECKSUM);
    return mbx_get32();
}

u32 ipl4rom_sum() {
    dd64.ipl_remembered_ok = 0;
    if (dd64.ipl_length == 0 || dd64.drive_running || settings.offline_mode) return 0;
    dd64.ipl_remembered = rom_checksum();
    dd64.ipl_remembered_ok = 1;
    return dd64.ipl_remembered;
}

int ipl4rom_load() {
    prs.cmd_err = 0;
    const char* root = h_getenv("ROOT");
    std::string path = root ? root : "";
    path += IPL_ROOT_PATH;
    host_file f{path.size() < HOST_PATH_MAX ? h_open(path.c_str(), 0) : HOST_FD_FAIL};
    if (!f.ok()) f.fd = sysfile_open(IPL_FILE);
    if (!f.ok()) {
        error_msg(MSG_NO_IPL4ROM);
        return 1;
    }
    const s32 size = file_size(f.fd);
    if (size <= 0 || !rom_holds(ROM_BASE, static_cast<u32>(size))) {
        drive_failed("");
        return 1;
    }
    const u32 length = static_cast<u32>(size);
    restored_on_abandon guard;
    // The shortcut: the first 64 KB again, and the checksum of the whole.
    const bool diff = lcmd.diff_running != 0;
    const bool known = dd64.ipl_length == length && (dd64.header_cache[0] || dd64.header_cache[1]) &&
                       !settings.offline_mode;
    if (known && (diff || !dd64.drive_running)) {
        dd64.drive_loaded = 1;
        const u32 head = length < IPL_SHORTCUT ? length : IPL_SHORTCUT;
        if (file_to_rom(f.fd, 0, ROM_BASE, head) == head) {
            boot_checksum_set(dd64.header_cache);
            const bool same = diff ? dd64.ipl_remembered_ok && dd64.ipl_remembered == dd64.ipl_sum
                                   : rom_checksum() == dd64.ipl_sum;
            if (same) {
                dd64.drive_loaded = 0;
                return 0;
            }
        }
    }
    // The full load.
    dd_restore();
    dd64.drive_loaded = 1;
    dd64.ipl_length = 0;
    if (file_to_rom(f.fd, 0, ROM_BASE, length) != length) {
        drive_failed("");
        return 1;
    }
    dd64.header_cache[0] = dd64.header_cache[1] = 0;
    if (!settings.offline_mode) {
        dd64.ipl_length = length;
        boot_checksum_set(dd64.header_cache);
        dd64.ipl_sum = rom_checksum();
    }
    dd64.drive_loaded = 0;
    return 0;
}

void dd64_defaults() { dd64 = {}; }
