// The load command: the file part of L, the ROM image and the diff load,
// the 64DD script, the object load and what follows it; FS, the program's
// segment list; what INIT forgets.
//
// Notes on behaviour chosen here:
// - FS takes the segments in address order of their end symbols, as the
//   diff load takes the segment symbols.
// - An image that opens but cannot be read (a folder at its name) is a
//   failed load: "Unable to open file", and the monitor is not booted.
// - A diff-load list that names every segment of the program keeps an
//   empty layout: the next load of the same program copies only the
//   listed segments.
// - INIT keeps the script directory and the diff flag of a script that is
//   running: the script's 64DD writes re-initialise the target between its
//   lines, and its later lines still name their files relative to it.
// - A load that does not finish (a failure, Esc or the break keys) forgets
//   the segment layout: the emulation memory may hold part of an image,
//   and the next load copies the whole image. An abandoned load says
//   " Abort!", as an abandoned ROM transfer does.
// - The monitor start after the image is that of the loaders (messages in
//   the command window). On a target that is not initialised (a break in a
//   mailbox wait leaves it so) the monitor start fills the emulation memory
//   with the monitor file's ROM area: that start runs before the image is
//   copied, not after it.
#include "control/symbols/load/loadcmd.h"
#include "common/scope_exit.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/link/hostio.h"
#include "control/core/ui/keyboard.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/core/startup.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/hooks.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/objload.h"
#include "control/symbols/store.h"
#include "control/symbols/symbols.h"
#include "control/target/bpoint.h"
#include "control/target/config.h"
#include "control/target/go.h"
#include "control/target/memaccess.h"
#include "control/target/memfile.h"
#include "control/target/target.h"
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <strings.h>
#include <sys/stat.h>

loadcmd_state lcmd;

namespace {
constexpr u32 FS_ABORT_POLL = 4096;    // symbols FS scans between two abort checks
constexpr const char* LOAD_ABORTED = "\n Abort!";

bool toolchain_xc() { return settings.msc_option == MSC_XC; }
bool toolchain_xg() { return settings.msc_option == MSC_XG; }

// Whether a host file exists: it opens (and is closed again), or it is a
// file or a folder that did not open (no descriptor left, no permission),
// which its open then reports. A pipe or a device is no file.
bool file_exists_host(const char* name) {
    host_fd h = h_open(name, 0);
    if (h != HOST_FD_FAIL) {
        h_close(h);
        return true;
    }
    host_stat st;
    return h_stat(name, &st) == 0 && (S_ISREG(st.mode) || S_ISDIR(st.mode));
}

// The directory part of a path: up to and including its last '/' or '\'.
size_t dir_length(const char* path) {
    size_t n = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\') n = i + 1;
    return n;
}

// The name with ext in place of its last four characters when the fourth
// character from the end is '.', else with ext appended; false when it
// does not fit.
bool with_extension(const char* name, const char* ext, char* out, size_t cap) {
    size_t n = std::strlen(name);
    if (n >= 4 && name[n - 4] == '.') n -= 4;
    if (n + std::strlen(ext) + 1 > cap) return false;
    std::memcpy(out, name, n);
    std::strcpy(out + n, ext);
    return true;
}

// The file name in the directory of path; false when it does not fit.
bool beside(const char* path, const char* file, char* out, size_t cap) {
    const size_t d = dir_length(path);
    if (d + std::strlen(file) + 1 > cap) return false;
    std::memcpy(out, path, d);
    std::strcpy(out + d, file);
    return true;
}

bool starts_with_ci(const char* s, const char* word) { return strncasecmp(s, word, std::strlen(word)) == 0; }

bool ends_with_ci(const char* s, const char* tail) {
    const size_t n = std::strlen(s), t = std::strlen(tail);
    return n >= t && strcasecmp(s + n - t, tail) == 0;
}

// The program argument text into the debug-parameter area, when the
// configuration sets one: leading blanks skipped, its NUL included.
void args_write() {
    if (!tcfg.debug_param) return;
    const char* a = lcmd.args;
    while (*a == ' ' || *a == '\t') ++a;
    tgt.access_error = ACC_OK;
    tgt_write_block(reinterpret_cast<const u8*>(a), tcfg.debug_param, static_cast<u32>(std::strlen(a) + 1));
}

// The ROM SPEED word, the boot header and the monitor start after the
// image changed.
void image_finish() {
    tgt.access_error = ACC_OK;
    tgt_write_word(ROM_IMAGE_BASE, tcfg.rom_speed);
    boot_header_set(nullptr);
    monitor_boot_at(1);
}

// A target that is not initialised gets its monitor start (with the ROM
// area) now, before the image goes in; the layout that start replaced is
// forgotten.
void target_ready_for_image() {
    if (tgt.initialised) return;
    segtab_reset();
    monitor_boot_at(1);
}

// Reads the file into target memory from addr (up to the limit when one is
// set); 0, or 1 after a message when the copy failed or was stopped.
int image_copy(host_fd h, u32 addr, int limit_on, u32 limit) {
    switch (mem_copyfile(h, addr, limit_on, limit)) {
    case MF_OK: case MF_FILE_END: return 0;
    case MF_STOPPED: con_puts(LOAD_ABORTED); return 1;
    case MF_READ_FAILED: error_msg(MSG_UNABLE_TO_OPEN_FILE); return 1;
    default: error_msg(MSG_ILLEGAL_ADDRESS); return 1;
    }
}

// The segment name of a global "__NAMEsuffix", or false.
bool segment_name(const char* sym, const char* suffix, char* out, size_t cap) {
    const size_t n = std::strlen(sym), s = std::strlen(suffix);
    if (n <= 2 + s || sym[0] != '_' || sym[1] != '_' || std::strcmp(sym + n - s, suffix) != 0) return false;
    const size_t len = n - 2 - s;
    if (len + 1 > cap) return false;
    std::memcpy(out, sym + 2, len);
    out[len] = 0;
    return true;
}

// The global's name text (cut at the buffer).
void global_name(const g_symbol& g, char* buf, int cap) {
    buf[0] = 0;
    if (g.name) mix_get_string(g.name, buf, cap);
}

// A "DIFF LOAD SEGMENT" line of the list.
void dld_line(const char* line) {
    static const char key[] = "DIFF LOAD SEGMENT";
    if (!starts_with_ci(line, key)) return;
    const char* p = line + sizeof key - 1;
    while (*p == ' ' || *p == '\t') ++p;
    // A list longer than the table cannot be diff-loaded: the whole image
    // is loaded then (diff_load).
    if (lcmd.dld_count >= DLD_MAX) {
        lcmd.dld_overflow = 1;
        return;
    }
    dld_entry& e = lcmd.dld[static_cast<size_t>(lcmd.dld_count)];
    e = {};
    size_t n = 0;
    while (*p && *p != ' ' && *p != '\t' && *p != ';' && *p != '/' && n < sizeof e.name - 1) e.name[n++] = *p++;
    e.name[n] = 0;
    ++lcmd.dld_count;
}

// Reads the diff-load list next to the program; the entries read.
int dld_read(const char* name) {
    lcmd.dld_count = -1;
    lcmd.dld_overflow = 0;
    char list[LOAD_NAME_SIZE + 8];
    if (!with_extension(name, ".dld", list, sizeof list)) return 0;
    host_file f{h_open(list, 0)};
    if (!f.ok()) return 0;
    lcmd.dld_count = 0;
    char buf[TXT_BUF_SIZE];
    txt_reader_init(f.fd, buf, sizeof buf);
    for (;;) {
        const int last = txt_getline();
        dld_line(buf);
        if (last) break;
    }
    lcmd.rd = {};
    return lcmd.dld_count;
}

// The ROM image next to the program: name.n64, name.rom, then the file
// "rom" in the program's directory when name without extension or
// name.sgi exists. false when none is found.
bool image_find(const char* name, char* image, size_t cap) {
    static const char* const exts[] = {".n64", ".rom", "", ".sgi"};
    for (int i = 0; i < 4; ++i) {
        char probe[LOAD_NAME_SIZE + 8];
        if (!with_extension(name, exts[i], probe, sizeof probe)) continue;
        if (!file_exists_host(probe)) continue;
        if (i < 2) return std::strlen(probe) < cap && (std::strcpy(image, probe), true);
        return beside(name, "rom", image, cap) && file_exists_host(image);
    }
    return false;
}

// The ROM image's script, when one lies in its directory.
bool script_find(const char* image, char* script, size_t cap) {
    return beside(image, "gwrite", script, cap) && file_exists_host(script);
}

// The script directory from the script's path.
void script_dir_set(const char* script) {
    const size_t d = dir_length(script);
    const size_t n = d < sizeof lcmd.script_dir ? d : sizeof lcmd.script_dir - 1;
    std::memcpy(lcmd.script_dir, script, n);
    lcmd.script_dir[n] = 0;
}

// The program name rule of L: ".out" added to a base name without '.',
// kept on a name ending in ".out", appended to other extensions when long
// names are allowed. false: the name is not allowed.
bool out_name(char* name, size_t cap) {
    const char* base = name + dir_length(name);
    const size_t n = std::strlen(name);
    if (ends_with_ci(base, ".out")) return true;
    if (std::strchr(base, '.') && !long_names_allowed()) return false;
    if (n + 5 > cap) return false;
    std::strcpy(name + n, ".out");
    return true;
}

// The program's directory and name, for the source prefix, the title and
// the state.
void program_place(const char* name) {
    const size_t d = dir_length(name);
    char prefix[LOAD_NAME_SIZE];
    copy_bounded(prefix, name, d + 1 < sizeof prefix ? d + 1 : sizeof prefix);
    src_prefix_set(prefix);
    const size_t keep = d ? d - 1 : 0;
    copy_bounded(lcmd.prog_dir, name, keep + 1 < sizeof lcmd.prog_dir ? keep + 1 : sizeof lcmd.prog_dir);
    copy_bounded(lcmd.prog_name, name + d, sizeof lcmd.prog_name);
}

// The 64DD diff load's disk image: the block table from the disk image that
// the script's first line names. 0, or 1 when it cannot be had.
int disk_table_read(const char* script) {
    host_file f{h_open(script, 0)};
    if (!f.ok()) return 1;
    if (!toolchain_xg()) return 0;
    char buf[TXT_BUF_SIZE];
    txt_reader_init(f.fd, buf, sizeof buf);
    txt_getline();
    lcmd.rd = {};
    if (!starts_with_ci(buf, "LEOWRITE")) return 1;
    // The last word names the disk image.
    char* end = buf + std::strlen(buf);
    while (end > buf && (end[-1] == ' ' || end[-1] == '\t')) --end;
    *end = 0;
    char* word = end;
    while (word > buf && word[-1] != ' ' && word[-1] != '\t') --word;
    if (!*word) return 1;
    char disk[LOAD_NAME_SIZE * 2];
    copy_bounded(disk, word, sizeof disk);
    path_join(disk, sizeof disk);
    host_file d{h_open(disk, 0)};
    if (!d.ok()) return 1;
    if (h_lseek(d.fd, static_cast<s32>(LBA_TABLE_OFFSET), 0) != static_cast<s32>(LBA_TABLE_OFFSET)) return 1;
    u8 raw[LBA_ENTRIES * 2];
    if (h_read(d.fd, raw, sizeof raw) != static_cast<int>(sizeof raw)) return 1;
    // Entries are in the target's byte order.
    for (int i = 0; i < LBA_ENTRIES; ++i)
        lcmd.lba[static_cast<size_t>(i)] =
            tcfg.byte_swap ? get_be16(raw + 2 * i) : static_cast<u16>(raw[2 * i] | raw[2 * i + 1] << 8);
    return 0;
}
}  // namespace

// ---------------------------------------------------------------- results

msg_no load_result_msg(int result) {
    switch (result) {
    case LOAD_OK: return static_cast<msg_no>(0);
    case LOAD_WINDOW_SMALL: return MSG_DISK_FULL;
    case LOAD_NO_FILE: return MSG_FILE_NOT_FOUND;
    case LOAD_OPEN_FAILED: return MSG_UNABLE_TO_OPEN_FILE;
    default:
        if (result >= LOAD_NO_DEBUG && result <= LOAD_FULL) return static_cast<msg_no>(MSG_SWAP_DATA_DESTROYED + result);
        return MSG_ILLEGAL_DEBUG_INFO;
    }
}

// ---------------------------------------------------------------- the line reader

void txt_reader_init(host_fd h, char* buffer, int size) {
    lcmd.rd = {};
    lcmd.rd.fd = h;
    lcmd.rd.buf = buffer;
    lcmd.rd.size = size;
    buffer[0] = 0;
}

int txt_getline() {
    txt_reader& r = lcmd.rd;
    if (!r.buf || r.size < 2) return 1;
    if (r.end == 2) {
        r.buf[0] = 0;
        return 1;
    }
    // The unread rest moves to the front; the buffer fills up from the file
    // (one byte stays for the end mark or the NUL).
    std::memmove(r.buf, r.buf + r.used, static_cast<size_t>(r.fill - r.used));
    r.fill -= r.used;
    r.used = 0;
    if (r.end == 0) {
        const int room = r.size - 1 - r.fill;
        if (room > 0) {
            const int got = h_read(r.fd, r.buf + r.fill, room);
            if (got < 0) {
                r.buf[0] = 0;
                r.end = 2;
                return 1;
            }
            r.fill += got;
            if (got < room) r.end = 1;
        }
    }
    if (r.end == 1) r.buf[r.fill] = 26;
    int i = 0;
    while (i < r.fill && r.buf[i] != '\r' && r.buf[i] != '\n' && r.buf[i] != 26) ++i;
    if (i == r.fill && r.end == 0) {
        // A line longer than the buffer: it is cut, and its rest in the
        // file skipped.
        r.buf[i] = 0;
        r.fill = 0;
        for (;;) {
            char c = 0;
            if (h_read(r.fd, &c, 1) != 1) {
                r.end = 2;
                return 1;
            }
            if (c == '\r' || c == '\n') return 0;
        }
    }
    const char term = i < r.fill ? r.buf[i] : 26;
    r.buf[i] = 0;
    if (term == 26) {
        r.end = 2;
        return 1;
    }
    // Following CR and LF bytes (empty lines) are skipped.
    int next = i + 1;
    while (next < r.fill && (r.buf[next] == '\r' || r.buf[next] == '\n')) ++next;
    r.used = next;
    if (r.end == 1 && next >= r.fill) {
        r.end = 2;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- segments

// Only the first word is marked: a script run keeps that word across the
// target re-initialisation of its ipl4rom load, and the layout stays whole.
void segtab_reset() { lcmd.segtab[0] = SEGTAB_NONE; }

void load_init_forget() {
    // A script that is running keeps its directory and its diff flag: its
    // 64DD writes re-initialise the target between its lines.
    if (!lcmd.script_running) {
        lcmd.script_dir[0] = 0;
        lcmd.diff_running = 0;
    }
    segtab_reset();
}

int dd_seg_check() {
    if (!toolchain_xg() || !lcmd.dd_mode) return 0;
    u32 v = 0;
    if (sym_value_by_name("__codeSegmentRomStart", &v) && v != LBA_TABLE_OFFSET) return 1;
    if (sym_value_by_name("__codeSegmentDiskStart", &v)) {
        lcmd.disk_base = v;
        return 0;
    }
    return 2;
}

s32 dd_addr_lba(u32 address) {
    const u32 off = address - lcmd.disk_base;
    if (off >= LBA_ENTRIES * 2) return -1;
    return lcmd.lba[off / 2];
}

int dld_show(u32 lba) {
    if (!lcmd.diff_running) return 1;
    for (int i = 0; i < lcmd.dld_count; ++i) {
        const dld_entry& e = lcmd.dld[static_cast<size_t>(i)];
        if (e.start != lba) continue;
        put_format("\n Diff load %4d - %4d \"%s\" Segment", static_cast<s32>(e.start), static_cast<s32>(e.end - 1), e.name);
        return 1;
    }
    return 0;
}

int path_join(char* name, int cap) {
    if (!lcmd.script_dir[0]) return 0;
    const bool relative = name[0] == '.' || (name[0] != '/' && name[0] != '\\');
    if (!relative) return 0;
    const size_t d = std::strlen(lcmd.script_dir), n = std::strlen(name);
    if (d + n + 1 > static_cast<size_t>(cap)) return 0;
    std::memmove(name + d, name, n + 1);
    std::memcpy(name, lcmd.script_dir, d);
    return 1;
}

int gwrite_run(host_fd h, char* buffer, int size, int diff) {
    // The script is closed and the reader and the diff flag forgotten on
    // every path, an abandoned 64DD write among them.
    struct script_scope {
        host_file file;
        explicit script_scope(host_fd fd) : file(fd) {}
        ~script_scope() {
            lcmd.rd = {};
            lcmd.diff_running = 0;
            lcmd.script_running = 0;
        }
    } scope{h};
    lcmd.diff_running = diff;
    lcmd.script_running = 1;
    // The drive's restores re-initialise the target, which forgets the
    // segment layout: its first word is kept across the whole run.
    const u32 first = lcmd.segtab[0];
    ipl4rom_sum();
    txt_reader_init(h, buffer, size);
    // Each LEOWRITE line runs once the next one is known to follow (or
    // not): the drive program stays loaded between the lines of a script.
    std::string line;
    bool held = false;
    int err = 0;
    for (;;) {
        const int last = txt_getline();
        if (starts_with_ci(buffer, "LEOWRITE")) {
            if (held) {
                err = dd_write_line(line.data() + 8, 1);
                if (err) break;
            }
            line = buffer;
            held = true;
        }
        if (last) break;
    }
    if (!err && held) err = dd_write_line(line.data() + 8, 0);
    scope.file.close();
    lcmd.rd = {};
    lcmd.script_running = 0;
    // ipl4rom's load still knows whether the listing runs.
    if (!err) err = ipl4rom_load();
    lcmd.diff_running = 0;
    lcmd.segtab[0] = first;
    return err;
}

int diff_load() {
    if (lcmd.dld_count <= 0) return 0;
    if (lcmd.dld_overflow) return 1;
    char image[LOAD_NAME_SIZE + 8];
    char script[LOAD_NAME_SIZE + 8];
    const bool have_image = image_find(lcmd.load_name, image, sizeof image);
    lcmd.dd_mode = have_image && script_find(image, script, sizeof script);
    if (lcmd.dd_mode) {
        script_dir_set(script);
        if (disk_table_read(script)) return 1;
    }
    if (dd_seg_check() == 1) return 1;

    for (auto& e : lcmd.dld) e.start = e.end = 0;
    const char* start_sfx = lcmd.dd_mode ? "SegmentDiskStart" : "SegmentRomStart";
    const char* end_sfx = lcmd.dd_mode ? "SegmentDiskEnd" : "SegmentRomEnd";
    int at = 0;
    int seen = 0;                      // segment symbols met, listed or not
    bool changed = false;
    for (u32 pos = 0; pos < store.sym_count; ++pos) {
        const g_symbol g = sym_record(sym_index(pos));
        if (g.value == NO_VALUE) continue;
        char name[OBJ_NAME_MAX + 2];
        global_name(g, name, sizeof name);
        char seg[OBJ_NAME_MAX + 2];
        const bool is_start = segment_name(name, start_sfx, seg, sizeof seg);
        if (!is_start && !segment_name(name, end_sfx, seg, sizeof seg)) continue;
        ++seen;
        u32 value = g.value;
        if (lcmd.dd_mode && toolchain_xg()) {
            const s32 b = dd_addr_lba(value);
            if (b < 0) return 1;
            value = static_cast<u32>(b);
        }
        bool listed = false;
        for (int i = 0; i < lcmd.dld_count; ++i) {
            dld_entry& e = lcmd.dld[static_cast<size_t>(i)];
            if (std::strcmp(e.name, seg) != 0) continue;
            (is_start ? e.start : e.end) = value;
            listed = true;
            break;
        }
        if (listed) continue;
        if (at >= SEGTAB_SIZE - 1) return 1;
        if (lcmd.segtab[static_cast<size_t>(at)] != value) changed = true;
        lcmd.segtab[static_cast<size_t>(at++)] = value;
    }
    // The table's end where the last layout ended; a program without any
    // segment symbols has no layout to keep (one whose segments are all
    // listed keeps an empty one).
    if (lcmd.segtab[static_cast<size_t>(at)] != SEGTAB_END) changed = true;
    lcmd.segtab[static_cast<size_t>(at)] = SEGTAB_END;
    if (seen == 0) changed = true;
    if (changed) return 1;

    if (lcmd.dd_mode) {
        const host_fd h = h_open(script, 0);
        if (h == HOST_FD_FAIL) return 1;
        char buf[TXT_BUF_SIZE];
        gwrite_run(h, buf, sizeof buf, 1);
        return 0;
    }
    if (!have_image) {
        error_msg(MSG_FILE_NOT_FOUND);
        return 0;
    }
    host_file f{h_open(image, 0)};
    if (!f.ok()) {
        error_msg(h_open_failed(image));
        return 0;
    }
    args_write();
    for (int i = 0; i < lcmd.dld_count; ++i) {
        const dld_entry& e = lcmd.dld[static_cast<size_t>(i)];
        if (e.start == 0 && e.end == 0) {
            put_format("\n Not found \"%s\" Segment", e.name);
            continue;
        }
        if (e.start >= e.end) continue;
        put_format("\n Diff load %08lx-%08lx \"%s\" Segment", e.start, e.end - 1, e.name);
        if (h_lseek(f.fd, static_cast<s32>(e.start), 0) != static_cast<s32>(e.start)) {
            error_msg(MSG_ILLEGAL_FILE_FORMAT);
            segtab_reset();
            return 0;
        }
        if (image_copy(f.fd, ROM_IMAGE_BASE + e.start, 1, ROM_IMAGE_BASE + e.end)) {
            segtab_reset();
            return 0;
        }
    }
    f.close();
    image_finish();
    return 0;
}

// ---------------------------------------------------------------- FS

void cmd_fs() {
    switch (dd_seg_check()) {
    case 1: con_puts("\n Invalid N64 DISK Info.(codeSegmentRomStart!=0x1050)"); return;
    case 2: con_puts("\n Invalid N64 DISK Info."); return;
    default: break;
    }
    expr.page_count = 0;
    const bool blocks = lcmd.dd_mode && toolchain_xg();
    const char* start_sfx = lcmd.dd_mode ? "SegmentDiskStart" : "SegmentRomStart";
    const char* end_sfx = lcmd.dd_mode ? "SegmentDiskEnd" : "SegmentRomEnd";
    for (u32 pos = 0; pos < store.sym_count; ++pos) {
        // A store of many symbols and few segments still stops on Esc.
        if (pos % FS_ABORT_POLL == FS_ABORT_POLL - 1 && chk_abort()) return;
        const g_symbol g = sym_record(sym_index(pos));
        if (g.value == NO_VALUE) continue;
        char name[OBJ_NAME_MAX + 2];
        global_name(g, name, sizeof name);
        char seg[OBJ_NAME_MAX + 2];
        if (!segment_name(name, end_sfx, seg, sizeof seg)) continue;
        char start_name[OBJ_NAME_MAX + 24];
        std::snprintf(start_name, sizeof start_name, "__%s%s", seg, start_sfx);
        u32 start = 0;
        if (!sym_value_by_name(start_name, &start) || start == NO_VALUE || start >= g.value) continue;
        if (blocks) {
            const s32 first = dd_addr_lba(start), last = dd_addr_lba(g.value);
            if (first < 0 || last < 0) {
                con_puts("\n Invalid N64 DISK Info.");
                return;
            }
            if (first == last) continue;
            if (page_newline()) return;
            put_format(" %4ld - %4ld  \"%s\" Segment", first, last - 1, seg);
        } else {
            if (page_newline()) return;
            put_format(" %08lx - %08lx  \"%s\" Segment", start, g.value - 1, seg);
        }
    }
}

// ---------------------------------------------------------------- the ROM image

int rom_image_load(const char* name, int read_list) {
    if (!ldr.elf_load_mode) {
        reg_copy.cp0[C0_STATUS] = LOAD_STATUS;
        return 0;
    }
    target_ready_for_image();
    if (read_list && lcmd.variant != LOAD_ALL) {
        if (dld_read(name) > 0) {
            if (store.sym_count == 0) segtab_reset();
            return 0;
        }
    }
    char image[LOAD_NAME_SIZE + 8];
    if (!image_find(name, image, sizeof image)) {
        lcmd.dd_mode = 0;
        error_msg(MSG_FILE_NOT_FOUND);
        return 1;
    }
    char script[LOAD_NAME_SIZE + 8];
    lcmd.dd_mode = script_find(image, script, sizeof script);
    if (lcmd.dd_mode) {
        script_dir_set(script);
        host_fd h = h_open(script, 0);
        if (h == HOST_FD_FAIL) {
            error_msg(h_open_failed(script));
            return 1;
        }
        char buf[TXT_BUF_SIZE];
        return gwrite_run(h, buf, sizeof buf, 0);
    }
    host_file f{h_open(image, 0)};
    if (!f.ok()) {
        error_msg(h_open_failed(image));
        return 1;
    }
    args_write();
    if (image_copy(f.fd, ROM_IMAGE_BASE, 0, 0)) return 1;
    f.close();
    image_finish();
    return 0;
}

// ---------------------------------------------------------------- the cause table

void os_causetable_fix() {
    u32 addr = 0;
    if (!sym_value_by_name("__osCauseTable_qz", &addr)) return;
    u8 t[CAUSE_TABLE_SIZE];
    tgt.access_error = ACC_OK;
    tgt_read_block(t, addr, sizeof t);
    if (tgt.access_error) return;
    for (u32 i = 0; i < CAUSE_TABLE_SIZE; ++i) {
        const u8 want = (i == 9 || i == 23) ? 1 : i == 0 ? 0 : t[i];
        if (t[i] != want || t[i] > 1) return;
    }
    for (u32 i = 0; i < CAUSE_TABLE_SIZE; ++i)
        if (tcfg.break_exc >> i & 1) t[i] |= 1;
    tgt_write_block(t, addr, sizeof t);
}

// ---------------------------------------------------------------- the load

int load_program(char* name) {
    const u16 v = lcmd.variant;
    // A load that does not reach its end forgets the segment layout; one
    // abandoned on the way says so.
    const int in_flight = std::uncaught_exceptions();
    scope_exit unfinished([in_flight] {
        segtab_reset();
        if (std::uncaught_exceptions() > in_flight) guard_undo(in_flight, [] { con_puts(LOAD_ABORTED); });
    });
    copy_bounded(lcmd.load_name, name, sizeof lcmd.load_name);
    if (v != LOAD_SYMBOLS) {
        if (rom_image_load(name, 1)) return 1;
        if (v == LOAD_ALL) segtab_reset();
    }
    if (v == LOAD_PROGRAM) {
        if (!ldr.elf_load_mode) {
            const int r = obj_load(name, 0);
            if (r) error_msg(load_result_msg(r));
        }
    } else {
        sym_clear_all();
        int r;
        {
            four_page_scope four;
            r = obj_load(name, 1);
        }
        if (r == LOAD_NO_FILE && ldr.elf_load_mode) r = LOAD_NO_DEBUG;
        if (r) error_msg(load_result_msg(r));
        if (r == LOAD_FULL) locals.loc_tables_full = 1;
        bp_clear_all();
        watch_clear_all();
        lcmd.line_tables = lines.file_count > 0;
    }
    if (v != LOAD_PROGRAM || !ldr.elf_load_mode) program_place(name);
    mon_cacheflush();
    sym_sort();
    lcmd.main_symbol = 0;
    if (lcmd.line_tables && code_wants_source()) {
        code_show_source_start();
        os_causetable_fix();
        u32 data_start = 0;
        if (toolchain_xg() && sym_value_by_name("__codeSegmentDataStart", &data_start) && data_start > store.dsegadr)
            store.dsegadr = data_start;
        if (!ldr.elf_load_mode) {
            const int rec = ser_global("main", SER_EVAL);
            lcmd.main_symbol = rec > 0 ? static_cast<u32>(rec) : 0;
            step_main_set(lcmd.main_symbol);
        }
    } else {
        code_show_pc();
    }
    if (v != LOAD_SYMBOLS && v != LOAD_ALL) {
        if (diff_load() == 1 && rom_image_load(name, 0)) return 1;
    }
    unfinished.release();
    pane_redraw();
    return 0;
}

void load_cmd() {
    // The variant: the letter after L (the start-up load comes with an empty line).
    char* p = skip_blanks_at(con.cmd_buf);
    if (to_upper(static_cast<u8>(*p)) == 'L') ++p;
    int letter = to_upper(static_cast<u8>(*p));
    lcmd.variant = LOAD_PLAIN;
    switch (letter) {
    case 'P': lcmd.variant = LOAD_PROGRAM; ++p; break;
    case 'S': lcmd.variant = LOAD_SYMBOLS; ++p; break;
    case 'X': lcmd.variant = LOAD_PLAIN; ++p; break;
    case 'A': lcmd.variant = LOAD_ALL; ++p; break;
    default: letter = 0; break;
    }
    ldr.elf_load_mode = letter != 'X' && !toolchain_xc();
    // An object-file load reads the debug information the options name,
    // whatever an earlier load in ROM-image mode found.
    if (!ldr.elf_load_mode) settings.msc = settings.msc_option;

    if (!lcmd.cmdline_taken) {
        lcmd.cmdline_taken = 1;
        if (settings.load_pending && settings.load_name[0]) {
            copy_bounded(lcmd.last_name, settings.load_name, sizeof lcmd.last_name);
            lcmd.name_from_cmdline = 1;
        }
    }
    p = skip_blanks_at(p);
    char line[LOAD_NAME_SIZE];
    if (*p) {
        if (std::strlen(p) >= sizeof lcmd.last_name) cmd_error(MSG_ILLEGAL_COMMAND_SYNTAX);
        copy_bounded(lcmd.last_name, p, sizeof lcmd.last_name);
        lcmd.name_from_cmdline = 0;
        copy_bounded(line, lcmd.last_name, sizeof line);
    } else {
        if (!lcmd.last_name[0]) cmd_error(MSG_ILLEGAL_COMMAND_SYNTAX);
        if (!lcmd.name_from_cmdline) {
            con_putc(' ');
            con_putc(ESC_HIGHLIGHT);
            con_puts(lcmd.last_name);
            con_putc(ESC_NORMAL);
            con_puts("\nSure ? (Y/N) ");
            const int k = key_wait();
            if (k >= ' ' && k < 0x7F) con_putc(k);
            if (k != 'Y' && k != 'y') return;
        }
        lcmd.name_from_cmdline = 0;
        copy_bounded(line, lcmd.last_name, sizeof line);
    }
    // The name, and the program argument text after it.
    lcmd.args[0] = 0;
    if (!toolchain_xc()) {
        char* e = line;
        while (*e && *e != ' ' && *e != '\t') ++e;
        if (*e) {
            *e = 0;
            copy_bounded(lcmd.args, e + 1, sizeof lcmd.args);
        }
    }
    char name[LOAD_NAME_SIZE];
    copy_bounded(name, line, sizeof name);
    if (!out_name(name, sizeof name - 4)) cmd_error(MSG_ILLEGAL_COMMAND_SYNTAX);
    load_program(name);
}

void cmd_load() {
    if (tgt.run_state == TGT_RUNNING) cmd_error(MSG_TARGET_RUNNING);
    load_cmd();
}

void loadcmd_defaults() { lcmd = {}; }
