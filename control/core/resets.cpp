// The table of module resets.
#include "control/core/resets.h"
#include "control/core/cmdloop.h"
#include "control/core/ui/code_cmd.h"
#include "control/core/ui/codewin.h"
#include "control/core/ui/conring.h"
#include "control/core/console.h"
#include "control/core/ui/cursor.h"
#include "control/core/ui/euc.h"
#include "control/core/ui/fnbar.h"
#include "control/core/format.h"
#include "control/core/ui/help.h"
#include "control/core/ui/inspect.h"
#include "control/core/ui/keyboard.h"
#include "control/core/ui/lineedit.h"
#include "control/core/link/link.h"
#include "control/core/macro.h"
#include "control/core/messages.h"
#include "control/core/ui/options.h"
#include "control/core/parse.h"
#include "control/core/ui/pane.h"
#include "control/core/link/pipe.h"
#include "control/core/ui/popup.h"
#include "control/core/ui/screen.h"
#include "control/core/ui/srcfile.h"
#include "control/core/startup.h"
#include "control/core/state.h"
#include "control/core/ui/watch.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/chains.h"
#include "control/symbols/lines.h"
#include "control/symbols/expr/eval.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/symbols.h"
#include "control/symbols/load/coff.h"
#include "control/symbols/load/dwarf1.h"
#include "control/symbols/load/elf.h"
#include "control/symbols/load/mdebug.h"
#include "control/symbols/load/loadcmd.h"
#include "control/symbols/load/objload.h"
#include "control/target/backtrace.h"
#include "control/target/board.h"
#include "control/target/bpoint.h"
#include "control/target/hwbrk.h"
#include "control/target/config.h"
#include "control/target/dd64.h"
#include "control/target/disasm/asm.h"
#include "control/target/disasm/disasm.h"
#include "control/target/mailbox.h"
#include "control/target/memaccess.h"
#include "control/target/memcmd.h"
#include "control/target/memfile.h"
#include "control/target/regs_cmd.h"
#include "control/target/go.h"
#include "control/target/profiler.h"
#include "control/target/runstate.h"
#include "control/target/target.h"

namespace {
// One row per module pairs the reset with a check that the reset worked. Most checks are
// at_default on the module's record, which builds a fresh record and compares with ==, so a field
// added with a default initialiser is covered as long as the record's operator== compares it.
// Pointers in a record compare by address: prs passes only when arg_cursor is back at the start of
// con.cmd_buf. Rows run from top to bottom, so a reset that reads another module's state must
// stand below that module. Lambdas here capture nothing, which lets them convert to plain function
// pointers.
constexpr module_reset table[] = {
    {"start-up", startup_defaults, at_default<settings>},
    {"console", console_defaults, at_default<con>},
    {"parse", parse_defaults, at_default<prs>},
    {"messages", messages_defaults, at_default<msgs>},
    {"format", format_defaults, at_default<format>},
    {"macro", macro_defaults, at_default<mac>},
    {"command loop", cmdloop_defaults, at_default<cmdloop>},
    {"link", link_defaults, at_default<lnk>},
    {"console ring", conring_defaults, at_default<cring>},
    {"soft cursors", cursor_defaults, at_default<curs>},
    {"screen", screen_defaults, at_default<scr>},
    {"code window", view_defaults, at_default<view>},
    {"code window commands", code_cmd_defaults, at_default<ccmd>},
    {"right-hand pane", pane_defaults, at_default<pane>},
    {"source files", src_defaults, at_default<src>},
    {"EUC conversion", euc_defaults, at_default<euc>},
    {"inspect", inspect_defaults, at_default<insp>},
    {"watches", watch_defaults, at_default<watches>},
    {"keyboard", keyboard_defaults, at_default<kbd>},
    {"line editor", lineedit_defaults, at_default<ledit>},
    {"target", target_defaults, [] { return at_default<tgt>() && at_default<reg_copy>(); }},
    {"run state", runstate_defaults, at_default<rs>},
    {"go and step", go_defaults, at_default<go>},
    {"profiler", profiler_defaults, at_default<prof>},
    {"back trace", backtrace_defaults, at_default<unwind>},
    {"board", board_defaults, at_default<brd>},
    {"mailbox", mailbox_defaults, nullptr},
    {"target settings", config_defaults, at_default<tcfg>},
    {"monitor start", monboot_defaults, nullptr},
    {"memory access", memaccess_defaults, at_default<addr_info>},
    {"memory commands", memcmd_defaults, nullptr},
    {"memory files", memfile_defaults, at_default<mfile>},
    {"register commands", regs_cmd_defaults, nullptr},
    {"64DD drive", dd64_defaults, at_default<dd64>},
    {"breakpoints", bp_defaults, at_default<bp>},
    {"hardware break", hwbrk_defaults, at_default<hw_break>},
    {"disassembler", disasm_defaults, at_default<dis>},
    {"assembler", asm_defaults, at_default<assembler>},
    {"block memory", blkmem_defaults, at_default<blkmem>},
    {"symbols", symbols_defaults,
     [] {
         // This module's state is spread over five records, and the row holds only when all of
         // them equal their defaults. The && chain stops at the first that differs, so the result
         // does not tell which one it was. A further record for the module has to be added to this
         // chain, or its leftovers go unnoticed.
         return at_default<store>() && at_default<sym_options>() && at_default<lines>() && at_default<locals>() &&
                at_default<chains>();
     }},
    {"mdebug reader", mdebug_defaults, at_default<exf>},
    {"object loader", [] {
         // Three resets share one row and run in this order. The check below also covers dw1,
         // which has no call of its own here, so one of the three has to restore it for the row to
         // pass.
         objload_defaults();
         coff_defaults();
         elf_defaults();
     },
     [] { return at_default<ldr>() && at_default<coff>() && at_default<elf>() && at_default<dw1>(); }},
    {"load command", loadcmd_defaults, at_default<lcmd>},
    {"state file", state_defaults, at_default<memos>},
    {"help viewer", help_defaults, at_default<help>},
    {"options", options_defaults, at_default<opts>},
    {"function-key bar", fnbar_defaults, at_default<fnbar>},
    {"popups", popup_defaults, at_default<pops>},
    {"evaluator", number_defaults, at_default<expr>},
    {"value display", display_defaults, at_default<disp>},
    {"console pipe", pipe_defaults, [] { return cpipe == pipe_state{.sink = cpipe.sink}; }},
};
}  // namespace

// The span only points at the table, which has static storage, so it stays valid for the whole run
// and its length follows the number of rows. Test at_default for null before calling it: the
// mailbox, monitor start, memory command and register command rows have none.
std::span<const module_reset> module_resets() { return table; }

// Only resets; it does not run the checks, so a caller that wants proof goes through
// module_resets. A reset that throws ends the loop and leaves the rows after it untouched.
void all_defaults() {
    // reset is called without a null test, so each row must supply one, unlike at_default.
    for (const module_reset& m : table) m.reset();
}
