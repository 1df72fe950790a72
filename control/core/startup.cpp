// Start-up, the command tail, the program-wide small commands and exit.
#include "control/core/startup.h"
#include "common/text.h"
#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/ui/cursor.h"
#include "control/core/ui/fnbar.h"
#include "control/core/format.h"
#include "control/core/link/hostio.h"
#include "control/core/ui/keyboard.h"
#include "control/core/ui/lineedit.h"
#include "control/core/link/link.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/link/pipe.h"
#include "control/core/resets.h"
#include "control/core/ui/screen.h"
#include "control/core/state.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/expr/eval.h"
#include "control/symbols/symbols.h"
#include "control/target/config.h"
#include "control/target/target.h"
#include "platform/clock/clock.h"
#include "platform/dos/dos.h"
#include "platform/dosmem/dosmem.h"
#include "platform/pcdisplay/pcdisplay.h"
#include <cstring>
#include <new>
#include <string>

// Brings the control program up, reads its command tail, serves a few small commands and takes the
// program down again. control_main enters start_and_run, which resets state, opens the link,
// parses the options, prepares screen, memory and files in a fixed order and ends in the command
// loop. The options hand their values to the later steps through settings, where key_play_fd,
// key_log_fd and swap_ems begin as request flags and are later replaced by handles. The exits here
// go through prog_exit, which flushes the screen and closes the link before it leaves for DOS.
settings_state settings;

namespace {
struct startup_private {
    int long_names = 0;                // the L command appends ".out"; longer source names
};
startup_private own;
}  // namespace

int long_names_allowed() { return own.long_names; }

void startup_defaults() {
    // Drops any options already parsed, so this has to run before parse_options.
    settings = {};
    own = {};
    hooks_defaults();
}

// ---------------------------------------------------------------- options

// A number of an option: decimal unless a radix prefix says otherwise.
static u32 option_number() {
    const char* p = prs.arg_cursor;
    int ok = 0;
    u32 v = read_number(&p, 10, &ok);
    // The cursor stays where it was when no number is found. The 0 returned then looks like a real
    // value, so callers that act on it must look at prs.cmd_err first.
    if (!ok) {
        prs.cmd_err = 1;
        return 0;
    }
    prs.arg_cursor = const_cast<char*>(p);
    return v;
}

// A file name of -KEY or -LOG: printable ASCII above blank.
static void option_file_name() {
    skip_blanks();
    size_t n = 0;
    while (*prs.arg_cursor > ' ' && *prs.arg_cursor < 0x7F) {
        // A name longer than 127 characters is cut, but the cursor still passes the whole word, so
        // its tail is not taken for the next option. -KEY and -LOG fill the same field.
        if (n < sizeof settings.key_file_name - 1) settings.key_file_name[n++] = *prs.arg_cursor;
        ++prs.arg_cursor;
    }
    settings.key_file_name[n] = 0;
}

// Peeks without moving the cursor; the cast keeps bytes above 0x7F from turning negative.
static int upper_at_cursor() { return to_upper(static_cast<u8>(*prs.arg_cursor)); }

// Works along prs.arg_cursor, one option per turn, until the tail ends, an error is set or a word
// without a dash comes. match_keyword gives 0 on a match and leaves the cursor behind the word.
// Example: "-TAB4 -XG prog.out" sets tab_width 4, msc MSC_XG and load_name "prog.out".
void parse_options() {
    for (;;) {
        while (*prs.arg_cursor && static_cast<u8>(*prs.arg_cursor) <= ' ') ++prs.arg_cursor;
        if (!*prs.arg_cursor || prs.cmd_err) return;
        if (*prs.arg_cursor != '-') {
            // Takes everything up to the end of the tail, not just one word, so options must stand
            // before the name.
            copy_bounded(settings.load_name, prs.arg_cursor, sizeof settings.load_name);
            settings.load_pending = 1;
            return;
        }
        ++prs.arg_cursor;
        int letter = upper_at_cursor();
        // A dash at the very end gives letter 0; the cursor must not step over the terminator, and
        // the default case then reports the error.
        if (letter) ++prs.arg_cursor;
        switch (letter) {
        case '!':
            if (match_keyword("FPGA") == 0) {
                settings.fpga_request = -1;
            } else if (upper_at_cursor() == 'R') {
                // -!R is accepted and changes nothing.
                ++prs.arg_cursor;
            } else {
                settings.offline_mode = 1;
                settings.sys_debug_mode = 1;
                if (upper_at_cursor() == 'L') {
                    ++prs.arg_cursor;
                    settings.offline_mode = 2;
                }
            }
            break;
        case 'B':
            // The first field may be left out: -B,16 keeps the symbol size and sets the macro size
            // alone. Sizes are in KB, 64 paragraphs each, so -B256,16 gives 16384 and 1024
            // paragraphs.
            if (*prs.arg_cursor != ',') {
                if (match_keyword("EMS") == 0) {
                    settings.ems_requested = 1;
                    settings.ems_flags |= 1;
                } else {
                    u32 n = option_number();
                    if (prs.cmd_err) break;
                    // 0 means 32 KB; otherwise at least one 16 KB block and
                    // no more than fits the 16-bit paragraph count.
                    if (n == 0)
                        settings.sym_dos_paras = 0x800;
                    else
                        settings.sym_dos_paras = static_cast<u16>((n < 16 ? 16 : n > 1023 ? 1023 : n) * 64);
                }
            }
            if (*prs.arg_cursor == ',') {
                ++prs.arg_cursor;
                if (*prs.arg_cursor != ',' && static_cast<u8>(*prs.arg_cursor) > ' ') {
                    u32 m = option_number();
                    if (prs.cmd_err) break;
                    // m is capped before the multiplication so that a huge number cannot overflow.
                    // The result is then held between 192 and 2048 paragraphs: 2 gives 128 and is
                    // raised to 192, 40 gives 2560 and is lowered to 2048.
                    u32 paras = m > 2048 ? 2048 * 64 : m * 64;
                    settings.macro_paras = static_cast<u16>(paras < 192 ? 192 : paras > 2048 ? 2048 : paras);
                }
                // Further fields are read and dropped, yet a malformed number in one still sets
                // prs.cmd_err and fails the tail.
                while (*prs.arg_cursor == ',') {
                    ++prs.arg_cursor;
                    if (*prs.arg_cursor != ',' && static_cast<u8>(*prs.arg_cursor) > ' ') option_number();
                }
            }
            break;
        case 'C':
            break;
        case 'D':
            if (match_keyword("ISP") == 0)
                settings.disp_local = 1;
            else
                prs.cmd_err = 1;
            break;
        case 'E':
            // -EUC is tried first; other text is a source extension of up to three characters, so
            // -Ecpp gives ".cpp". The limit of 4 on n leaves room for the terminator in the five
            // bytes of src_ext.
            if (match_keyword("UC") == 0) {
                settings.euc_source = 1;
                msgs.lang = 1;
            } else if (static_cast<u8>(*prs.arg_cursor) > ' ') {
                int n = 1;
                settings.src_ext[0] = '.';
                while (n < 4 && static_cast<u8>(*prs.arg_cursor) > ' ') settings.src_ext[n++] = *prs.arg_cursor++;
                settings.src_ext[n] = 0;
            }
            break;
        case 'G':
            // The result is ignored: -G and -GRPH are both accepted without effect.
            match_keyword("RPH");
            break;
        case 'J':
            msgs.lang = 1;
            break;
        case 'K':
            if (match_keyword("EY") != 0) {
                prs.cmd_err = 1;
                break;
            }
            // Only a request for now; open_key_files replaces the 1 by the handle, or by 0 when
            // the file cannot be had.
            settings.key_play_fd = 1;
            option_file_name();
            break;
        case 'L':
            if (match_keyword("OG") != 0) {
                prs.cmd_err = 1;
                break;
            }
            settings.key_log_fd = 1;
            option_file_name();
            break;
        case 'M':
            settings.asm_mode = 0x000F;
            if (upper_at_cursor() == 'L') {
                ++prs.arg_cursor;
                settings.asm_mode = 0x800F;
            }
            settings.sys_debug_mode = 1;
            settings.offline_mode = 1;
            // Set even when no file name follows; a name later in the tail still fills load_name.
            settings.load_pending = 1;
            break;
        case 'S':
            if (match_keyword("FILE") == 0) settings.swap_ems = 0;
            if (match_keyword("EMS") == 0) settings.swap_ems = 1;
            // KB to paragraphs: -SEMS256 asks for 16384. A bad number needs no check here, since
            // the loop stops on prs.cmd_err at its next turn.
            if (static_cast<u8>(*prs.arg_cursor) > ' ') settings.overlap_paras = option_number() * 64;
            break;
        case 'T':
            if (match_keyword("AB") == 0) {
                u32 n = option_number();
                if (prs.cmd_err) break;
                // Held to 1..16, so -TAB0 gives 1 and -TAB40 gives 16.
                settings.tab_width = n > 16 ? 16 : n < 1 ? 1 : static_cast<int>(n);
            } else if (match_keyword("SR") == 0) {
            } else if (match_keyword("WIRL") == 0) {
                settings.twirl_keys = 1;
            }
            break;
        case 'X':
            if (static_cast<u8>(*prs.arg_cursor) <= ' ') {
                settings.msc = MSC_ASSEMBLER;
                break;
            }
            switch (to_upper(static_cast<u8>(*prs.arg_cursor++))) {
            case 'C':
                settings.msc = MSC_XC;
                // The offset is negative: -XC gives -4, -XC4 gives -8 and -XC,12 gives -12.
                settings.frame_arg_offset = -4;
                if (*prs.arg_cursor == '4') {
                    ++prs.arg_cursor;
                    settings.frame_arg_offset = -8;
                } else if (*prs.arg_cursor == ',') {
                    ++prs.arg_cursor;
                    settings.frame_arg_offset = -static_cast<int>(option_number());
                }
                break;
            case 'G':
                settings.msc = MSC_XG;
                break;
            case 'S':
                settings.msc = MSC_XS;
                break;
            default:
                break;
            }
            break;
        default:
            prs.cmd_err = 1;
            break;
        }
    }
}

void send_usage() {
    // Usage is always sent in language 0, even if -J or -EUC came before the error. It goes out
    // through h_message because the screen is not set up yet at this point of start-up.
    msgs.lang = 0;
    h_message(msg_get(MSG_BANNER) + 1);
    for (msg_no n = MSG_USAGE_FIRST; n <= MSG_USAGE_LAST; n = msg_after(n, 1)) {
        // Copied into a string so that the line end can be appended; empty messages are skipped
        // and the last one gets no line end.
        std::string t = msg_get(n);
        if (t.empty()) continue;
        if (n != MSG_USAGE_LAST) t += "\r\n";
        h_message(t.c_str());
    }
}

// ---------------------------------------------------------------- small commands

void scr_clear_rows(int n) {
    // Counts rows from the top. The image has one row more than scr.lines, so clearing all of it
    // takes n = scr.lines + 1.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < scr.cols; ++c) scr_set_cell(c, r, 0, ATTR_NORMAL);
}

void delay(u32 ms) {
    // With -M or -ML in force nothing waits at all.
    if (settings.asm_mode) return;
    clock_sleep_ms(ms);
}

void delay_calibrate() {}

int getenv_dir(const char* name, char* buffer, int size) {
    const char* v = h_getenv(name);
    if (!v || !*v) return 0;
    size_t n = std::strlen(v);
    // True when the slash is missing and must be added. "/tmp" then needs 6 bytes: 4 characters,
    // the slash and the terminator. A value that does not fit gives 0 and leaves the buffer
    // untouched, so the caller can try another variable.
    bool slash = v[n - 1] != '/';
    if (n + (slash ? 1 : 0) + 1 > static_cast<size_t>(size)) return 0;
    std::memcpy(buffer, v, n);
    if (slash) buffer[n++] = '/';
    buffer[n] = 0;
    return 1;
}

void cmd_prompt() {
    skip_blanks();
    // Without an argument the prompt stays as it is; otherwise only the first byte counts.
    if (static_cast<u8>(*prs.arg_cursor) > ' ') settings.prompt_char = static_cast<u8>(*prs.arg_cursor);
}

void cmd_radix() {
    skip_blanks();
    if (match_keyword("16") == 0)
        settings.input_radix = 16;
    else if (match_keyword("10") == 0)
        settings.input_radix = 10;
    else {
        error_msg(MSG_ILLEGAL_DATA);
        return;
    }
    fkey_bar();
}

void show_version() {
    print_msg(MSG_BANNER);
    // Rounds the monitor area down to an 8 KB boundary: 0x80003456 becomes 0x80002000.
    u32 start = tcfg.monitor_area & ~0x1FFFu;
    if (msgs.lang == 0) {
        put_format("\n\tMonitor Code address=0x%08lx   size=0x%04x(%d)\n", start, tcfg.monitor_size, tcfg.monitor_size);
        put_format("\tEmuration ROM size= %d MB\n", tgt.emu_ram_mb);
    } else {
        // Takes the same arguments in the same order as the branch above, so change both together.
        // A letter A to F directly after a hex escape would be read as part of it, which is why
        // such bytes are escapes themselves (\x41, \x43).
        put_format("\x0A\x09\x83\x82\x83j\x83^\x83R\x81[\x83h \x83\x41\x83h\x83\x8C\x83X=0x%08lx   "
                   "\x83T\x83\x43\x83Y=0x%04x(%d)\x0A",
                   start, tcfg.monitor_size, tcfg.monitor_size);
        put_format("\x09\x83G\x83~\x83\x85\x83\x8C\x81[\x83V\x83\x87\x83\x93ROM \x83T\x83\x43\x83Y= %d MB\x0A",
                   tgt.emu_ram_mb);
    }
}

void cmd_ver() { show_version(); }

void cmd_time() { time_show(); }

// ---------------------------------------------------------------- exit

void prog_exit(int code) {
    // An end before the command loop read its first line is a failed start.
    lnk.end_code = cmdloop.line_seen ? 0 : code & 0xFF;
    dirty_flush();
    link_close();
    // DOS gets the code even when lnk.end_code was set to 0: once a command line was read, EXIT 3
    // ends with 0 there and 3 here.
    dos_exit(code & 0xFF);
}

void memory_full() {
    const char* text = msg_get(MSG_NO_MEMORY);
    if (host_current())
        h_message(text);
    else
        int21_puts(text);              // no link yet: the program's own error output
    prog_exit(255);
}

static void release_ems() {
    // After start-up swap_ems is the handle of the reserved area, or 0 when there is none.
    ems_release_all(settings.swap_ems);
    settings.swap_ems = 0;
}

void cmd_exit() {
    skip_blanks();
    int code = 0;
    if (*prs.arg_cursor) {
        u32 v = parse_number();
        // A malformed number does not stop the exit: it counts as 0 and the error is cleared. Only
        // the low byte is kept, so a value of 300 ends as 44.
        code = prs.cmd_err ? 0 : static_cast<int>(v & 0xFF);
        prs.cmd_err = 0;
    }
    // With -M or -ML the state file, the key log and the PC display are left alone.
    if (!settings.asm_mode) {
        // The window goes with the program: a state file not written is
        // told on the workstation's error output.
        if (const msg_no failed = state_save()) h_message(msg_get(failed));
        if (settings.key_log_fd) h_close(static_cast<host_fd>(settings.key_log_fd));
        settings.key_log_fd = 0;
        pc_mode_set(3);
        pc_page_set(0);
        pc_cursor_set(0, 0);
    }
    hook_restore();
    release_ems();
    prog_exit(code);
}

// ---------------------------------------------------------------- start-up

static void open_key_files() {
    // Turns the request flags into handles. A missing name or a failed open sets the field to 0,
    // which switches logging or playback off without a message.
    if (settings.key_log_fd) {
        host_fd h = settings.key_file_name[0] ? h_create(settings.key_file_name) : HOST_FD_FAIL;
        settings.key_log_fd = h == HOST_FD_FAIL ? 0 : h;
    }
    if (settings.key_play_fd) {
        host_fd h = settings.key_file_name[0] ? h_open(settings.key_file_name, 0) : HOST_FD_FAIL;
        settings.key_play_fd = h == HOST_FD_FAIL ? 0 : h;
    }
}

static void set_tmp_dir() {
    // TMP is tried first, then TEMP, then the current directory. getenv_dir has already added the
    // closing slash, so the names can be appended directly: TMP=/tmp gives /tmp/qzn64.dat and
    // /tmp/$zoom.$00.
    if (!getenv_dir("TMP", settings.tmp_dir, sizeof settings.tmp_dir) && !getenv_dir("TEMP", settings.tmp_dir, sizeof settings.tmp_dir))
        std::strcpy(settings.tmp_dir, "./");
    char name[16] = "QZN64.DAT";
    lower_str(name);
    std::string s = std::string(settings.tmp_dir) + name;
    copy_bounded(settings.state_file_name, s.c_str(), sizeof settings.state_file_name);
    s = std::string(settings.tmp_dir) + "$zoom.$00";
    copy_bounded(settings.zoom_file_name, s.c_str(), sizeof settings.zoom_file_name);
}

static void no_memory() {
    // Used once the screen exists, so the message goes there. Console output and macro echo are
    // switched on first because either may be off at this moment.
    scr_locate(0, scr.lines - 1);
    mac.con_output_on = 1;
    mac.macro_echo = 1;
    print_msg(MSG_NO_MEMORY);
    prog_exit(255);
}

static void grab_dos_memory() {
    u8* asked = nullptr;
    // The requested block must be taken before the largest free one, which would otherwise swallow
    // it. Start-up also ends when nothing is left after the request.
    if (settings.overlap_paras) {
        asked = dos_alloc(settings.overlap_paras);
        if (!asked) no_memory();
    }
    u32 largest = dos_largest_free();
    u8* rest = largest ? dos_alloc(largest) : nullptr;
    if (!rest) no_memory();
    settings.spare_block = asked ? asked : rest;
    settings.spare_paras = dos_block_paras(settings.spare_block);
    // From here on this is the real size of the spare block, no longer the size asked for; the EMS
    // area of -SEMS is sized from it.
    settings.overlap_paras = settings.spare_paras;
}

namespace {
[[noreturn]] void start_and_run(int argc, char** argv) {
    // Comes first, since everything set below would be lost by a later reset.
    all_defaults();

    // Geometry until the hello reply.
    screen_layout();

    // The link and the hello.
    link_open();

    // EMS: symbol blocks live in EMS whenever a driver is present.
    settings.ems_flags = ems_detect();
    if (settings.ems_flags & EMS_PRESENT) settings.ems_flags |= EMS_BLOCKS;

    // The command tail into the current-command buffer.
    settings.overlap_paras = 0;
    settings.macro_paras = 192;
    std::string tail;
    bool tail_ok = cmd_tail_get(argc, argv, &tail);
    if (!tail.empty() && tail.back() == '\n') {
        // Removes the line feed and the character before it, as for a tail ending in CR LF. The
        // second test covers a tail that was a line feed alone.
        tail.pop_back();
        if (!tail.empty()) tail.pop_back();
    }
    copy_bounded(con.cmd_buf, tail_ok ? tail.c_str() : "", sizeof con.cmd_buf);
    prs.arg_cursor = con.cmd_buf;

    // Options.
    if (!tail_ok) prs.cmd_err = 1;
    else parse_options();
    // Kept aside because cfg_step may change msc; the choice from the command tail is put back
    // after it.
    settings.msc_option = settings.msc;
    // Playback and logging together are refused: both use the one key_file_name.
    if (prs.cmd_err || (settings.key_play_fd && settings.key_log_fd)) {
        send_usage();
        prog_exit(255);
    }
    prs.cmd_err = 0;

    // EMS asked for and not there.
    if ((settings.ems_requested || settings.swap_ems) && !(settings.ems_flags & 0x80)) {
        // Checked before the screen is built, so the text goes to the workstation. swap_ems is
        // still the plain request flag here.
        h_message(msg_get(MSG_BANNER));
        h_message(msg_get(MSG_NO_EMS_DRIVER));
        prog_exit(1);
    }

    // Delay, configuration and board.
    delay_calibrate();
    cfg_step();
    settings.msc = settings.msc_option;

    // Screen image, macro store, monitor, console ring and shadow, memory.
    scr_image_set(vram_call(0xFE00, 0, 0));
    macro_area_init();
    monitor_boot();
    ems_frame_init();
    screen_init();
    mem_init();

    // The PC's own display.
    if (!settings.asm_mode) {
        pc_mode_set(3);
        pc_palette_set();
    }

    // Keystroke files, hooks, temporary directory.
    open_key_files();
    hook_install();
    // Must come before state_load below, which opens the file named here.
    set_tmp_dir();

    // The rest of DOS memory.
    grab_dos_memory();

    // The debugger's screen, titles, bar and banner.
    screen_switch(1);
    screen_switch(0);
    scr_clear_rows(scr.lines + 1);
    scr_clear_rows(scr.lines + 1);
    settings.prompt_char = '>';
    scr_locate(0, scr.lines - 1);
    win_title_row(0, 1);
    // The command window begins at 10/13 of the height: 25 lines give row 19, with its title on
    // row 18. A playback file that really opened moves both down by one, which is why
    // open_key_files runs earlier.
    scr.win_live.top = scr.lines * 10 / 13 + (settings.key_play_fd ? 1 : 0);
    win_title_row(scr.win_live.top - 1, 0);
    scr_locate(0, scr.lines - 1);
    mac.con_output_on = 1;
    fkey_bar();
    show_version();

    // The EMS area of -SEMS.
    if (settings.swap_ems) {
        // An EMS page is 16 KB, or 1024 paragraphs, and the count is rounded up: 1500 paragraphs
        // take 2 pages.
        int h = ems_alloc_pages(static_cast<int>((settings.overlap_paras + 1023) / 1024));
        if (!h) print_msg(MSG_EMS_AREA_NOT_EMPTY);
        // The request flag becomes the handle; after a failed allocation it is 0 and the program
        // goes on without the area.
        settings.swap_ems = h;
    }

    // The code window shows disassembly.
    code_window_start();

    // Quiet definitions, state file, resizable window.
    mac.con_output_on = 0;
    // A missing or bad file does not stop start-up. A file taken whole is deleted, and cmd_exit
    // writes a new one through state_save.
    state_load();
    win_fixmode(0);
    // Set last, so all of start-up before this line runs with long_names_allowed() giving 0.
    own.long_names = 1;

    // The command loop, until EXIT.
    command_loop();
}
}  // namespace

void control_main(int argc, char** argv) {
    // Memory that cannot be had ends the program, wherever it happens (the
    // block memory and the loader's tables catch their own and report a
    // full table).
    try {
        start_and_run(argc, argv);
    } catch (const std::bad_alloc&) {
        memory_full();
    }
}
