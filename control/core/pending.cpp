// Weak placeholders for routines still being written; every real
// definition replaces its placeholder at link time. Removed once empty.
#include <cstdlib>
#include <type_traits>
#include "control/core/console.h"
#include "control/core/parse.h"
#include "control/core/messages.h"
#include "control/core/format.h"
#include "control/core/macro.h"
#include "control/core/startup.h"
#include "control/core/link.h"
#include "control/core/screen.h"
#include "control/core/keyboard.h"
#include "control/target/target.h"
#include "control/symbols/symbols.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/expr/eval.h"
#include "platform/dos/dos.h"
#include "platform/dosmem/dosmem.h"
#include "platform/ems/ems.h"
#include "platform/signals/hooks.h"
#include "platform/pcdisplay/pcdisplay.h"
#include "platform/localhost/localhost.h"

// Weak placeholders for routines still being written; every real
// definition replaces its placeholder at link time. Removed once empty.
__attribute__((weak)) char file_buf[FILE_BUF_SIZE]{};
// Zero-filled, so as text it reads as an empty string. The linker swaps in a strong definition as
// a whole, with its size and starting value; nothing here is merged into it.
__attribute__((weak)) char input_line[LINE_SIZE]{};
__attribute__((weak)) u8 last_con_char{};
__attribute__((weak)) char size_letter{};
// A weak definition lets callers link, and the linker drops it when one of its inputs has a strong
// one. A linker does not normally pull a member out of a static library just to replace a symbol
// already defined weakly, so the real routine has to be linked as an object file, or its library
// member be drawn in for another reason.
__attribute__((weak)) void con_putc(int c) {}
__attribute__((weak)) void con_puts(const char* s) {}
__attribute__((weak)) void con_puts_from(const char* s, int n) {}
__attribute__((weak)) void con_put_indented(const char* s) {}
__attribute__((weak)) void print_addr(u32 v) {}
__attribute__((weak)) void print_addr_nl(u32 v) {}
// The buffer is neither kept nor written, and capture_active below answers false, so a caller that
// reads buf afterwards finds its own earlier contents.
__attribute__((weak)) void capture_begin(char* buf, int size) {}
__attribute__((weak)) void capture_end() {}
__attribute__((weak)) bool capture_active() { return {}; }
__attribute__((weak)) int con_getc() { return {}; }
__attribute__((weak)) int chk_abort() { return {}; }
__attribute__((weak)) int pause_prompt() { return {}; }
// The reset table in resets.cpp names this and other module resets. An empty body satisfies that
// reference, and all_defaults then calls it with no effect on any state.
__attribute__((weak)) void console_defaults() {}
// One entry more than MAX_ARGS: 40 arguments fill 0 to 39 and entry 40 stays for the closing null.
// Zero-filling makes every entry null, so a scan for the end stops at entry 0.
__attribute__((weak)) char* arg_list[MAX_ARGS + 1]{};
__attribute__((weak)) int arg_count{};
__attribute__((weak)) char* arg_cursor{};
__attribute__((weak)) void arg_split() {}
__attribute__((weak)) void skip_blanks() {}
// The const and non-const overloads have different mangled names, so each is a weak symbol of its
// own. A strong definition must match the parameter types exactly; otherwise it is another
// overload and callers of this one stay on the placeholder. The result is null, not p, so it
// cannot be dereferenced.
__attribute__((weak)) char* skip_blanks_at(char* p) { return {}; }
__attribute__((weak)) const char* skip_blanks_at(const char* p) { return {}; }
// parse.h defines 0 as a match, so the zero returned here reports every keyword as matched. In a
// chain of keyword tests the first one would be taken whatever the text is.
__attribute__((weak)) int match_keyword(const char* kw) { return {}; }
__attribute__((weak)) const char* keyword_prefix(const char* kw, const char* text) { return {}; }
// Like the parse placeholders after it, this gives 0 and leaves arg_cursor where it was, so a loop
// that relies on parsing to move the cursor makes no progress.
__attribute__((weak)) u32 parse_expr() { return {}; }
__attribute__((weak)) u32 parse_value() { return {}; }
__attribute__((weak)) u32 parse_addr() { return {}; }
__attribute__((weak)) u32 parse_addr_expr() { return {}; }
__attribute__((weak)) u32 parse_value_next() { return {}; }
__attribute__((weak)) u32 parse_addr_next() { return {}; }
__attribute__((weak)) u32 parse_number() { return {}; }
// *out is left unwritten: a caller gets back whatever its double held, so it has to initialise it
// before the call.
__attribute__((weak)) void parse_float(double* out) {}
__attribute__((weak)) void parse_size() {}
__attribute__((weak)) int parse_on_off() { return {}; }
__attribute__((weak)) int at_end_or_dot() { return {}; }
__attribute__((weak)) int at_dot_or_end() { return {}; }
__attribute__((weak)) int is_digit(int c) { return {}; }
__attribute__((weak)) void parse_defaults() {}
__attribute__((weak)) int msg_lang{};
// Null rather than an empty string. win_title_row in screen.cpp reads through the result without a
// test, so a real msg_get must be linked before a title is drawn on a row of 0 or more.
__attribute__((weak)) const char* msg_get(int n) { return {}; }
__attribute__((weak)) void error_msg(int n) {}
__attribute__((weak)) void print_msg(int n) {}
__attribute__((weak)) const char* msg_text(int lang, int n) { return {}; }
__attribute__((weak)) int printf_mode{};
__attribute__((weak)) void do_format(put_fn put, const char* fmt, const fmt_arg* args, int nargs) {}
__attribute__((weak)) void buf_putc(int c) {}
__attribute__((weak)) char* to_radix(u32 value, int radix, char* end) { return {}; }
__attribute__((weak)) char* to_radix_unsigned(u32 value, int radix, char* end) { return {}; }
__attribute__((weak)) void put_format_v(const char* fmt, const fmt_arg* args, int nargs) {}
// Returns 0 but writes nothing, not even a terminator, so buf is a valid string only if the caller
// made it one beforehand.
__attribute__((weak)) int buf_format_v(char* buf, int size, const char* fmt, const fmt_arg* args, int nargs) { return {}; }
__attribute__((weak)) macro_store macro_area{};
__attribute__((weak)) int con_output_on{};
__attribute__((weak)) int macro_echo{};
__attribute__((weak)) int macro_depth{};
__attribute__((weak)) int macro_break{};
__attribute__((weak)) int if_level{};
__attribute__((weak)) int if_taken{};
__attribute__((weak)) int init_pending{};
__attribute__((weak)) int init_suppressed{};
// Zero is neither a slot, which run from 1 to 30, nor HOST_FD_FAIL, so a test against HOST_FD_FAIL
// alone takes this starting value for an open file.
__attribute__((weak)) host_fd macro_fd{};
__attribute__((weak)) host_fd redirect_fd{};
__attribute__((weak)) void macro_area_init() {}
__attribute__((weak)) void macro_area_reset() {}
__attribute__((weak)) void cmd_state_reset() {}
__attribute__((weak)) const char* macro_name_at(int slot) { return {}; }
__attribute__((weak)) const u8* macro_body_at(int slot) { return {}; }
__attribute__((weak)) int macro_find_exact(const char* upper_name) { return {}; }
__attribute__((weak)) void macro_define() {}
__attribute__((weak)) void macro_read_body(int out_offset_unused) {}
__attribute__((weak)) void macro_call(const u8* body) {}
__attribute__((weak)) void macro_run() {}
__attribute__((weak)) int macro_next_line() { return {}; }
__attribute__((weak)) int macro_running() { return {}; }
__attribute__((weak)) void macro_save_text_end() {}
__attribute__((weak)) void macro_forget_text_end() {}
__attribute__((weak)) void run_statement(int code) {}
__attribute__((weak)) void block_close() {}
__attribute__((weak)) int is_block_open(const char* line) { return {}; }
__attribute__((weak)) void cmd_kill(int list_unused) {}
__attribute__((weak)) void cmd_mlist() {}
__attribute__((weak)) void macro_break_stmt() {}
__attribute__((weak)) void cmd_define_symbol() {}
__attribute__((weak)) void macro_file_open() {}
__attribute__((weak)) int macro_file_getc() { return {}; }
__attribute__((weak)) void macro_file_close() {}
__attribute__((weak)) void redirect_open(int append) {}
__attribute__((weak)) void redirect_close() {}
__attribute__((weak)) void redirect_putc(int c) {}
__attribute__((weak)) void redirect_puts(const char* s) {}
__attribute__((weak)) void redirect_buf_put(int c) {}
__attribute__((weak)) int copy_str(char* dst, const char* src) { return {}; }
__attribute__((weak)) int keyword_len(const char* text, const char* upper_name) { return {}; }
__attribute__((weak)) void macro_defaults() {}
__attribute__((weak)) int euc_source{};
__attribute__((weak)) int offline_mode{};
__attribute__((weak)) int sys_debug_mode{};
// Zero lets dirty_flush in screen.cpp send changed rows; any other value makes it return early and
// hold them.
__attribute__((weak)) u16 asm_mode{};
__attribute__((weak)) int load_pending{};
__attribute__((weak)) char load_name[128]{};
__attribute__((weak)) int fpga_request{};
__attribute__((weak)) int disp_local{};
__attribute__((weak)) u16 sym_dos_paras{};
__attribute__((weak)) u16 ems_flags{};
__attribute__((weak)) int ems_requested{};
__attribute__((weak)) u16 macro_paras{};
__attribute__((weak)) int swap_ems{};
__attribute__((weak)) u32 overlap_paras{};
__attribute__((weak)) char src_ext[5]{};
__attribute__((weak)) int tab_width{};
__attribute__((weak)) int msc{};
__attribute__((weak)) int msc_option{};
__attribute__((weak)) int frame_arg_offset{};
__attribute__((weak)) int key_play_fd{};
__attribute__((weak)) int key_log_fd{};
__attribute__((weak)) char key_file_name[128]{};
__attribute__((weak)) int twirl_keys{};
__attribute__((weak)) char tmp_dir[128]{};
__attribute__((weak)) char state_file_name[256]{};
__attribute__((weak)) char zoom_file_name[256]{};
__attribute__((weak)) int prompt_char{};
__attribute__((weak)) int input_radix{};
__attribute__((weak)) u8* spare_block{};
__attribute__((weak)) u32 spare_paras{};
// std::abort ends the process without running destructors or atexit handlers, and nothing returns
// to the caller. The same holds for prog_exit, term_exit and dos_exit; the code given to prog_exit
// or dos_exit does not reach the process status.
__attribute__((weak)) void control_main(int argc, char** argv) { std::abort(); }
__attribute__((weak)) void parse_options() {}
__attribute__((weak)) void send_usage() {}
__attribute__((weak)) void prog_exit(int code) { std::abort(); }
__attribute__((weak)) void cmd_exit() {}
__attribute__((weak)) void cmd_prompt() {}
__attribute__((weak)) void cmd_radix() {}
__attribute__((weak)) void cmd_ver() {}
__attribute__((weak)) void show_version() {}
__attribute__((weak)) void cmd_time() {}
__attribute__((weak)) int getenv_dir(const char* name, char* buffer, int size) { return {}; }
__attribute__((weak)) void scr_clear_rows(int n) {}
__attribute__((weak)) void delay(u32 ms) {}
__attribute__((weak)) void delay_calibrate() {}
__attribute__((weak)) void nop_hook(int code) {}
__attribute__((weak)) void startup_defaults() {}
__attribute__((weak)) int fix_count{};
__attribute__((weak)) char prog_dir[256]{};
__attribute__((weak)) void link_open() {}
__attribute__((weak)) void link_hello() {}
__attribute__((weak)) void link_close() {}
__attribute__((weak)) void term_exit() { std::abort(); }
__attribute__((weak)) void win_fixmode(int mode) {}
__attribute__((weak)) void link_defaults() {}
// Empty braces still apply any default member initialisers win_rec has, so the records need not be
// all zero bytes.
__attribute__((weak)) win_rec win_state[4]{};
__attribute__((weak)) int cur_win{};
// Starts at 0 here but at 55 in screen.cpp. The strong definition brings its own initial value, so
// which one is linked decides the size before any code runs; scr_cols likewise goes from 0 to 80.
__attribute__((weak)) int scr_lines{};
__attribute__((weak)) int scr_cols{};
__attribute__((weak)) int pane_col{};
__attribute__((weak)) int cur_attr{};
__attribute__((weak)) u8 vram[MAX_CELLS * 2]{};
__attribute__((weak)) void screen_init() {}
__attribute__((weak)) void screen_layout() {}
__attribute__((weak)) void scr_locate(int column, int row) {}
__attribute__((weak)) void scr_putc(int c) {}
__attribute__((weak)) void scr_puts(const char* s) {}
__attribute__((weak)) void scr_putc_log(int c) {}
__attribute__((weak)) void row_fill(int row, int attr) {}
__attribute__((weak)) void row_clear(int row) {}
__attribute__((weak)) void win_title_row(int row, int n) {}
__attribute__((weak)) void win_to_console() {}
__attribute__((weak)) void dirty_flush() {}
__attribute__((weak)) int scr_cell_char(int column, int row) { return {}; }
__attribute__((weak)) int scr_cell_attr(int column, int row) { return {}; }
__attribute__((weak)) void scr_row_text(int row, char* out, int size) {}
__attribute__((weak)) void screen_defaults() {}
__attribute__((weak)) int key_dispatch() { return {}; }
__attribute__((weak)) int key_poll() { return {}; }
__attribute__((weak)) int key_wait() { return {}; }
__attribute__((weak)) void kbd_read_line(char* buffer) {}
__attribute__((weak)) void key_flush_pending() {}
__attribute__((weak)) void keyboard_defaults() {}
__attribute__((weak)) void stop_poll() {}
__attribute__((weak)) void reg_edit_assign() {}
__attribute__((weak)) void mem_init() {}
__attribute__((weak)) void blk_multi_off() {}
__attribute__((weak)) void sym_sort() {}
__attribute__((weak)) int sym_define_global(const char* name, u32 value) { return {}; }
__attribute__((weak)) int sym_delete_global(const char* name) { return {}; }
__attribute__((weak)) void symbols_defaults() {}
// Null from the allocators and 0 from largest_free agree with each other: together they describe a
// memory with no room at all, so a caller must test for null before writing.
__attribute__((weak)) u8* alloc_para(u32 paras) { return {}; }
__attribute__((weak)) u8* alloc_bytes(u32 bytes) { return {}; }
__attribute__((weak)) u32 largest_free() { return {}; }
__attribute__((weak)) u16 ems_detect() { return {}; }
__attribute__((weak)) void ems_frame_init() {}
__attribute__((weak)) int ems_alloc_pages(int n) { return {}; }
__attribute__((weak)) void ems_free_handle(int h) {}
__attribute__((weak)) void ems_free_own() {}
__attribute__((weak)) void ems_get_map(int slot) {}
__attribute__((weak)) void ems_set_map(int slot) {}
__attribute__((weak)) void ems_handles_snap() {}
__attribute__((weak)) void ems_free_new_handles() {}
__attribute__((weak)) int ems_own_handle{};
__attribute__((weak)) void blkmem_defaults() {}
__attribute__((weak)) int eval_mode{};
__attribute__((weak)) u32 eval_number(const char* text) { return {}; }
// Neither *p nor *ok is written, so the text pointer does not advance and ok keeps the caller's
// value; the 0 returned says nothing about success.
__attribute__((weak)) u32 read_number(const char** p, int default_radix, int* ok) { return {}; }
__attribute__((weak)) void dos_exit(int code) { std::abort(); }
__attribute__((weak)) void dos_set_unwind(bool on) {}
__attribute__((weak)) void int21_putc(int c) {}
__attribute__((weak)) void int21_puts(const char* s) {}
// The result is a reference, so it needs an object that outlives the call: a local static, built
// empty on the first call and shared by later ones. std::remove_cvref_t turns const std::string&
// into std::string, since a static of the reference type could not be declared without something
// to bind to.
__attribute__((weak)) const std::string& int21_recorded() { static std::remove_cvref_t<const std::string&> v; return v; }
__attribute__((weak)) void int21_clear() {}
__attribute__((weak)) void dosmem_set_budget(std::uint32_t paras) {}
__attribute__((weak)) std::uint8_t* dos_alloc(std::uint32_t paras) { return {}; }
__attribute__((weak)) void dos_free(std::uint8_t* block) {}
__attribute__((weak)) std::uint32_t dos_largest_free() { return {}; }
__attribute__((weak)) std::uint32_t dos_block_paras(const std::uint8_t* block) { return {}; }
__attribute__((weak)) void dosmem_reset() {}
__attribute__((weak)) void ems_sim_configure(bool present, int total_pages) {}
__attribute__((weak)) void ems_sim_reset() {}
__attribute__((weak)) int ems_status() { return {}; }
__attribute__((weak)) std::uint8_t* ems_page_frame() { return {}; }
__attribute__((weak)) int ems_unallocated_pages(int* free_pages, int* total) { return {}; }
// Returns 0 without storing to *handle, and ems_unallocated_pages above likewise leaves its two
// outputs alone, so a caller sees its own earlier values there.
__attribute__((weak)) int ems_allocate(int pages, int* handle) { return {}; }
__attribute__((weak)) int ems_map(int handle, int logical, int physical) { return {}; }
__attribute__((weak)) int ems_deallocate(int handle) { return {}; }
__attribute__((weak)) int ems_handle_list(std::vector<std::pair<int, int>>* handles) { return {}; }
__attribute__((weak)) int ems_save_map(std::vector<std::uint8_t>* map) { return {}; }
__attribute__((weak)) int ems_restore_map(const std::vector<std::uint8_t>& map) { return {}; }
// A volatile std::sig_atomic_t may be written in a signal handler and read by ordinary code: the
// handler cannot leave it half-written, and volatile makes each test read memory again. It gives
// no ordering for other data, so anything else a handler changes needs its own protection.
__attribute__((weak)) volatile std::sig_atomic_t stop_request{};
__attribute__((weak)) volatile std::sig_atomic_t pending_break{};
__attribute__((weak)) volatile std::sig_atomic_t break_enable{};
__attribute__((weak)) void hook_install() {}
__attribute__((weak)) void hook_restore() {}
__attribute__((weak)) void pc_mode_set(int mode) {}
__attribute__((weak)) void pc_page_set(int page) {}
__attribute__((weak)) void pc_cursor_set(int column, int row) {}
__attribute__((weak)) void pc_palette_set() {}
__attribute__((weak)) void pc_screen_switch(int to_debugger) {}
__attribute__((weak)) int int10_call(int ax) { return {}; }
__attribute__((weak)) int int16_call(int ax) { return {}; }
__attribute__((weak)) void speaker_beep(int ms) {}
__attribute__((weak)) const std::vector<std::string>& pc_recorded() { static std::remove_cvref_t<const std::vector<std::string>&> v; return v; }
__attribute__((weak)) void pc_clear() {}
__attribute__((weak)) void localhost_setup(const std::string& sandbox_dir) {}
__attribute__((weak)) void localhost_geometry(int lines, int columns, const std::string& dir) {}
__attribute__((weak)) void localhost_env(const std::string& name, const std::string& value) {}
__attribute__((weak)) void localhost_type(const std::string& text) {}
__attribute__((weak)) void localhost_key(const key_event& ev) {}
__attribute__((weak)) const std::vector<std::string>& localhost_messages() { static std::remove_cvref_t<const std::vector<std::string>&> v; return v; }
__attribute__((weak)) std::string localhost_messages_joined() { return {}; }
__attribute__((weak)) int localhost_beeps() { return {}; }
__attribute__((weak)) bool localhost_ended() { return {}; }
__attribute__((weak)) const std::string& localhost_root() { static std::remove_cvref_t<const std::string&> v; return v; }
__attribute__((weak)) std::string localhost_read_file(const std::string& rel) { return {}; }
__attribute__((weak)) void localhost_write_file(const std::string& rel, const std::string& data) {}

// Separate storage from con.cmd_buf, the buffer at which parse.h starts prs.arg_cursor.
__attribute__((weak)) char cmd_buf[LINE_SIZE]{};
__attribute__((weak)) int cmd_err{};
// False, with *tail left as the caller had it.
__attribute__((weak)) bool cmd_tail_get(int argc, char** argv, std::string* tail) { return {}; }
