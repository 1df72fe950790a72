// The command loop: line sources, line classification, command lookup,
// dispatch and the recovery point of abandoned commands.
#include "control/core/cmdloop.h"
#include "control/core/ui/inspect.h"
#include "control/core/ui/codewin.h"
#include "common/text.h"
#include "control/core/ui/conring.h"
#include "control/core/console.h"
#include "control/core/ui/keyboard.h"
#include "control/core/ui/lineedit.h"
#include "control/core/link/link.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/ui/srcfile.h"
#include "control/core/startup.h"
#include "control/core/link/hostio.h"
#include "control/core/format.h"
#include "control/symbols/expr/eval.h"
#include "control/symbols/symbols.h"
#include "control/target/bpoint.h"
#include "control/target/config.h"
#include "control/target/target.h"
#include <cctype>
#include <cstring>
#include <strings.h>

cmdloop_state cmdloop;

void cmdloop_defaults() { cmdloop = {}; }

// ---------------------------------------------------------------- errors

void cmd_invalid() {
    cmdloop.cmd_code = 0;
    error_msg(MSG_COMMAND_ERROR);
}

void cmd_unused() { cmd_invalid(); }

// What an abandoned command must undo is undone by its guards on the way to
// the recovery point (the fixed window, console capture); here is only
// what has no owner. The capture ends before the report all the same, so
// that the report reaches the console.
void cmd_error(msg_no n) {
    blk_multi_off();
    capture_end();
    mac.con_output_on = 1;
    mac.macro_echo = 1;
    error_msg(n);
    if (n == MSG_COMMAND_ERROR) prs.cmd_err = 0;
    macro_file_close();
    redirect_close();
    if (!settings.asm_mode) abort_to_loop();
}

void internal_error() {
    inspect_thaw();
    win_to_console();
    cmd_error(MSG_INTERNAL_ERROR);
}

void abort_to_loop() {
    code_focus_off();
    win_to_console();
    if (!cmdloop.line_seen) {
        scr_clear_rows(scr.lines);
        scr_locate(0, scr.lines - 1);
        scr_puts("Abort!");
        prog_exit(1);
    }
    throw CommandAbort{};
}

// ---------------------------------------------------------------- echo

void echo_char(int c) {
    if (mac.macro_echo) con_putc(c);
}

void echo_line() {
    if (!mac.macro_echo) return;
    con_puts(con.input_line);
    if (cmdloop.locate_mark)
        cmdloop.locate_mark = 0;
    else
        con_putc('\r');
}

// ---------------------------------------------------------------- line sources

static int word_starts_with(const char* line, const char* upper) {
    while (*line == ' ' || *line == '\t') ++line;
    return strncasecmp(line, upper, std::strlen(upper)) == 0;
}

// Opens the file named on the command line as the macro input file.
static void open_source() {
    copy_bounded(con.cmd_buf, settings.load_name, sizeof con.cmd_buf);
    prs.arg_cursor = con.cmd_buf;
    macro_file_open();
}

// The image's name in monitor-assemble mode: the source's name with
// everything from the first '.' of its base name replaced by ".kqz"
// (appended when there is none).
static void image_name(char* out, size_t size) {
    copy_bounded(out, settings.load_name, size);
    char* base = std::strrchr(out, '/');
    base = base ? base + 1 : out;
    if (char* dot = std::strchr(base, '.')) *dot = 0;
    const size_t n = std::strlen(out);
    copy_bounded(out + n, ".kqz", size - n);
}

// The start-up definitions are over: console on, then the program named on
// the command line is loaded (or assembled in monitor-assemble mode).
static void definitions_done() {
    cmdloop.builtin_def_ptr = nullptr;
    mac.init_suppressed = 0;
    mac.con_output_on = 1;
    cmdloop.cmd_code = 0;
    if (settings.load_pending) {
        if (settings.asm_mode) {
            h_message("\nQZ Debugger monitor assembler\nassembles a source file into a monitor image\n");
            if (!settings.load_name[0]) {
                error_msg(MSG_FILE_NOT_FOUND);
            } else {
                open_source();
                cmd_assemble();
                if (!prs.cmd_err) {
                    copy_bounded(con.cmd_buf, "f 0,0xffff,0", sizeof con.cmd_buf);
                    prs.arg_cursor = con.cmd_buf + 1;
                    cmd_fill();
                    open_source();
                    cmd_assemble();
                }
                if (!prs.cmd_err) {
                    char name[LINE_SIZE + 8];
                    image_name(name, sizeof name);
                    asm_image_save(name);
                }
            }
            // The error flag is the exit code; EXIT reads it as its argument.
            char code[16];
            buf_format(code, sizeof code, "%d", prs.cmd_err);
            copy_bounded(con.cmd_buf, code, sizeof con.cmd_buf);
            prs.arg_cursor = con.cmd_buf;
            prs.cmd_err = 0;
            cmd_exit();
        } else {
            con.cmd_buf[0] = 0;
            prs.arg_cursor = con.cmd_buf;
            cmd_load();
            con_putc('\n');
        }
    }
    // A start-up notice without a line end would be overwritten by the prompt.
    if (con.last_con_char != '\n') con_putc('\n');
    con_putc(settings.prompt_char);
}

// Next line of the start-up definitions into con.input_line; 0 when they are over.
static int next_definition_line() {
    while (cmdloop.builtin_def_ptr) {
        // The empty text ends the table; a used-up text moves on to the next.
        if (builtin_def[cmdloop.builtin_def_index][0] == 0) {
            definitions_done();
            return 0;
        }
        if (*cmdloop.builtin_def_ptr == 0) {
            cmdloop.builtin_def_ptr = builtin_def[++cmdloop.builtin_def_index];
            continue;
        }
        size_t n = 0;
        const char* p = cmdloop.builtin_def_ptr;
        while (static_cast<u8>(*p) >= 0x10 && n < LINE_SIZE - 1) con.input_line[n++] = *p++;
        con.input_line[n] = 0;
        if (*p) ++p;
        cmdloop.builtin_def_ptr = p;
        if (con.input_line[0] == '}') cmdloop.builtin_def_ptr = builtin_def[++cmdloop.builtin_def_index];
        if (mac.init_suppressed && std::strcmp(con.input_line, "<init.mcr") == 0) {
            definitions_done();
            return 0;
        }
        return 1;
    }
    return 0;
}

int next_command_line(int continuation) {
    if (con.last_con_char == '?' && !continuation) con_putc('\b');

    // 1. Start-up definitions.
    if (cmdloop.builtin_def_ptr && next_definition_line()) return 1;

    // 2. A stopped breakpoint's command string.
    if (cmdloop.stop_bp_no != STOP_NO_NONE) {
        int no = cmdloop.stop_bp_no;
        cmdloop.stop_bp_no = STOP_NO_NONE;
        if (no >= 1 && no <= STOP_NO_HW) {
            const char* text = bp_command(no);
            if (text && *text) {
                copy_bounded(con.input_line, text, LINE_SIZE);
                echo_line();
                return 1;
            }
        }
    }

    // 3. A running macro.
    bool from_editor = true;
    if (macro_running()) {
        if (mac.macro_break) return 0;
        int k = key_poll();
        if (k == 27) {
            mac.macro_break = 2;
            return 0;
        }
        if (k == 0x13) key_wait();
        if (!macro_next_line()) return 0;
        if (continuation || !word_starts_with(con.input_line, "KEYIN")) {
            from_editor = false;
            if (con.input_line[0]) echo_line();
        }
    }

    // 4. The line reader.
    if (from_editor) {
        if (mac.macro_break == 2) {
            key_flush_pending();
            mac.macro_break = 0;
        }
        kbd_read_line(con.input_line);
    }
    return 1;
}

void cmd_read_line() {
    if (!next_command_line(0)) abort_to_loop();
    copy_bounded(con.cmd_buf, con.input_line, sizeof con.cmd_buf);
    prs.arg_cursor = con.cmd_buf;
}

int read_cont_line() {
    if (macro_running()) {
        echo_char('\n');
        echo_char('?');
    } else {
        con_putc('\n');
        con_putc('?');
    }
    return next_command_line(1);
}

// ---------------------------------------------------------------- execution

void cmd_split_exec() {
    console_listing_end();
    expr.eval_mode = 0;
    cmdloop.cmd_code = 0;
    prs.cmd_err = 0;
    src.show_mode = SRC_CODE_ROW;
    prs.arg_list[0] = con.input_line;
    prs.arg_list[1] = nullptr;
    prs.arg_count = 0;
    if (con.input_line[0]) arg_split();
    if (prs.arg_list[0]) cmd_exec_line();
    cmdloop.last_cmd_err = prs.cmd_err;
    prs.cmd_err = 0;
}

static bool is_word_char(int c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

void cmd_exec_line() {
    stop_poll();
    if (prs.cmd_err) return;

    const char* a0 = prs.arg_list[0];
    if (a0[0] == '{') {
        cmdloop.cmd_code = CMD_DEFINE_MACRO - CMD_CODE_BIAS;
        if (macro_running()) cmd_error(MSG_MACRO_DEFINED_IN_MACRO);
        macro_define();
        return;
    }
    if (std::strcmp(a0, "}") == 0) {
        block_close();
        return;
    }

    // name=expr: a register or a user global.
    const char* p = con.input_line;
    while (*p == ' ' || *p == '\t') ++p;
    const char* word = p;
    while (is_word_char(*p)) ++p;
    if (p > word && *p == '=' && p[1] != '=' && strncasecmp(word, "VAL", 3) != 0 &&
        strncasecmp(word, "G=", 2) != 0) {
        copy_bounded(con.cmd_buf, con.input_line, sizeof con.cmd_buf);
        char* at = con.cmd_buf + (word - con.input_line);
        prs.arg_cursor = at;
        int is_reg = 0;
        {
            stopped_for_access stopped;
            is_reg = reg_edit_assign();
        }
        // Only a word that names no register becomes a user global; a
        // register's failed edit has been reported and stays a failure.
        if (!is_reg) {
            prs.cmd_err = 0;
            prs.arg_cursor = at;
            cmd_define_symbol();
        }
        return;
    }
    cmd_find_run();
}

void cmd_find_run() {
    char* a0 = prs.arg_list[0];
    if (a0[0] == 0 || std::strcmp(a0, ".") == 0) {
        cmd_run_code(CMD_UNKNOWN, 0);
        return;
    }
    const int slot = macro_find_prefix(a0);
    if (slot < 0) {
        cmd_run_code(CMD_UNKNOWN, 0);
        return;
    }
    const char* name = macro_name_at(slot);
    const size_t len = std::strlen(name);
    const u8* body = macro_body_at(slot);
    prs.arg_list[0] = a0 + len;
    cmdloop.cmd_code = body[0] - CMD_CODE_BIAS;

    if (body[0] == CMD_DEFINE_MACRO || body[0] >= CMD_FIRST) {
        // Rebuild the line as NAME followed by the arguments joined with ','.
        char line[LINE_SIZE];
        int n = 0;
        auto put = [&](const char* s) {
            while (*s && n < LINE_SIZE - 1) line[n++] = *s++;
        };
        put(name);
        put(prs.arg_list[0]);
        for (int i = 1; i < prs.arg_count && prs.arg_list[i]; ++i) {
            put(",");
            put(prs.arg_list[i]);
        }
        line[n] = 0;
        std::memcpy(con.input_line, line, static_cast<size_t>(n) + 1);
        cmd_run_code(body[0], static_cast<int>(len));
    } else if (body[0] >= STMT_FIRST && body[0] <= STMT_LAST) {
        prs.arg_cursor = prs.arg_list[0];
        cmd_handler_of(body[0])();
        if (prs.cmd_err) cmd_error(MSG_COMMAND_ERROR);
    } else {
        bool top = !macro_running();
        if (top) macro_save_text_end();
        macro_call(body);
        if (top) macro_forget_text_end();
    }
}

void cmd_run_code(int code, int name_length) {
    if (code != CMD_EXIT && !target_power_on()) cmd_error(MSG_CHECK_TARGET_POWER);
    mac.init_pending = 0;
    copy_bounded(con.cmd_buf, con.input_line, sizeof con.cmd_buf);
    prs.arg_cursor = con.cmd_buf + (name_length < static_cast<int>(std::strlen(con.cmd_buf))
                                ? name_length
                                : static_cast<int>(std::strlen(con.cmd_buf)));
    cmd_dispatch_code(code);
    sym_sort();
}

void cmd_dispatch_code(int code) {
    {
        fixed_window fixed;
        if (con.cmd_buf[0]) {
            if (code >= CMD_FIRST && code <= CMD_LAST)
                cmd_handler_of(code)();
            else
                cmd_invalid();
        }
    }
    read_cache_invalidate();
}

// ---------------------------------------------------------------- the loop

void command_loop() {
    for (;;) {
        try {
            stop_done();
            cmd_state_reset();
            for (;;) {
                dd_restore_if_due();
                if (!settings.offline_mode && tgt.run_state != TGT_RUNNING) mbx_drain();
                if (con.last_con_char != '\n') con_putc('\n');
                scr_locate(0, scr.lines - 1);
                con_putc(settings.prompt_char);
                cmd_read_line();
                if (!settings.offline_mode && tgt.run_state != TGT_RUNNING) mbx_drain();
                cmdloop.line_seen = 1;
                cmd_split_exec();
            }
        } catch (const CommandAbort&) {
            // The command's guards have undone what it owned (its fixed
            // window and the files it opened). Files opened outside any
            // command, by a statement, have no owner: they go here.
            host_files_abandon();
            // Resume with the stop check and the state reset.
        }
    }
}
