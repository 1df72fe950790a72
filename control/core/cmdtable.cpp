// The built-in command definitions and the handler table.
#include "control/core/cmdloop.h"
#include "control/core/commands.h"
#include "control/core/startup.h"
#include "control/symbols/symbols.h"
#include "control/target/target.h"

// Fed to the line reader at start-up (and after KILL *): each built-in is a
// macro-store entry whose body is its command code.
const char* const builtin_def[] = {
    "{WHILE{\r\x82\r}",
    "{DO{\r\x83\r}",
    "{REPEAT{\r\x84\r}",
    "{IF{\r\x85\r}",
    "{}ELSE{\r\x86\r}",
    "{}ELSEIF{\r\x87\r}",
    "{FOR{\r\x88\r}",
    "{KILL\r\x89\r}",
    "{MLIST\r\x8A\r}",
    "{BREAK\r\x8B\r}",
    "{.\r\x8C\r}",
    "{WAIT\r\x8F\r}",
    "{SALL\r\x92\r}",
    "{LALL\r\x93\r}",
    "{PRINTF\r\x95\r}",
    "{PF\r\x95\r}",
    "{*\r\x96\r}",
    "{LIST\r\x97\r}",
    "{NLIST\r\x98\r}",
    "{BEL\r\x99\r}",
    "{HOME\r\x9A\r}",
    "{LOCATE\r\x9B\r}",
    "{CLS\r\x9C\r}",
    "{>>\r\x9D\r}",
    "{>\r\x9E\r}",
    "{<\r\x9F\r}",
    "{A\r\xA0\r}",
    "{BP\r\xA1\r}",
    "{PRMPT\r\xA2\r}",
    "{D\r\xA3\r}",
    "{DB\r\xA3\r}",
    "{DW\r\xA3\r}",
    "{DL\r\xA3\r}",
    "{DS\r\xA3\r}",
    "{DD\r\xA3\r}",
    "{DT\r\xA3\r}",
    "{X\r\xA4\r}",
    "{S\r\xA5\r}",
    "{SB\r\xA5\r}",
    "{SW\r\xA5\r}",
    "{SL\r\xA5\r}",
    "{F\r\xA6\r}",
    "{FB\r\xA6\r}",
    "{FW\r\xA6\r}",
    "{FL\r\xA6\r}",
    "{G\r\xA7\r}",
    "{H\r\xA8\r}",
    "{K\r\xA9\r}",
    "{U\r\xAA\r}",
    "{M\r\xAB\r}",
    "{PI\r\xAC\r}",
    "{PIB\r\xAC\r}",
    "{PIW\r\xAC\r}",
    "{PO\r\xAD\r}",
    "{POB\r\xAD\r}",
    "{POW\r\xAD\r}",
    "{Q\rEXIT %0\r}",
    "{EXIT\r\xAE\r}",
    "{L\r\xAF\r}",
    "{LP\r\xAF\r}",
    "{LS\r\xAF\r}",
    "{LX\r\xAF\r}",
    "{LA\r\xAF\r}",
    "{E\r\xB0\r}",
    "{EB\r\xB0\r}",
    "{EW\r\xB0\r}",
    "{EL\r\xB0\r}",
    "{ES\r\xB0\r}",
    "{ED\r\xB0\r}",
    "{ET\r\xB0\r}",
    "{T\r\xB1\r}",
    "{P\r\xD5\r}",
    "{C\r\xB2\r}",
    "{R\r\xB3\r}",
    "{?\r\xB9\r}",
    "{HELP\r\xB5\r}",
    "{NET\r\xB6\r}",
    "{VAL\r\xB9\r}",
    "{BE\r\xCD\r}",
    "{BD\r\xCD\r}",
    "{RESET\r\xBF\r}",
    "{BH\r\xC0\r}",
    "{RTM\r\xC1\r}",
    "{TD\r\xC2\r}",
    "{INIT\r\xC3\r}",
    "{FS\r\xC4\r}",
    "{%QMX\r\xC5\r}",
    "{RTC\r\xC6\r}",
    "{FPU\r\xC7\r}",
    "{UPUSH\r\xC8\r}",
    "{UPOP\r\xC9\r}",
    "{UEND\r\xCA\r}",
    "{DEF\r\xCB\r}",
    "{#DEFINE\r\xCB\r}",
    "{BC\r\xCD\r}",
    "{WR\r\xCE\r}",
    "{RD\r\xCF\r}",
    "{TIME\r\xD2\r}",
    "{V\r\xD3\r}",
    "{W\r\xD6\r}",
    "{Y\r\xD7\r}",
    "{CP0\r\xD8\r}",
    "{TLB\r\xDA\r}",
    "{OPTION\r\xB4\r}",
    "{N\r\xCC\r}",
    "{MEM\r\xD0\r}",
    "{INS\r\xBA\r}",
    "{VER\r\xBB\r}",
    "{SYSC\r\xE7\r}",
    "{TS\r\xDB\r}",
    "{TG\r\xDC\r}",
    "{ESC\r\xDF\r}",
    "{PROF\r\xBD\r}",
    "{Z\r\xDD\r}",
    "{TR\r\xDE\r}",
    "{DDW\r\xE0\r}",
    "{DDR\r\xE0\r}",
    "{LEOWRITE\r\xE0\r}",
    "{THREAD\r\xE1\r}",
    "{PS\r\xE1\r}",
    "{PIPE\r\xBE\r}",    "<init.mcr\r",
    "",
};

// Codes CMD_FIRST..CMD_LAST.
const cmd_handler cmd_handlers[CMD_LAST - CMD_FIRST + 1] = {
    cmd_assemble,  // A0 A
    cmd_bp,        // A1 BP
    cmd_prompt,    // A2 PRMPT
    cmd_dump,      // A3 D DB DW DL DS DD DT
    cmd_xsym,      // A4 X
    cmd_set,       // A5 S SB SW SL
    cmd_fill,      // A6 F FB FW FL
    cmd_go,        // A7 G
    cmd_hex,       // A8 H
    cmd_backtrace, // A9 K
    cmd_unasm,     // AA U
    cmd_move,      // AB M
    cmd_port_in,   // AC PI PIB PIW
    cmd_port_out,  // AD PO POB POW
    cmd_exit,      // AE EXIT
    cmd_load,      // AF L LP LS LX LA
    cmd_enter,     // B0 E EB EW EL ES ED ET
    cmd_trace,     // B1 T
    cmd_compare,   // B2 C
    cmd_reg,       // B3 R
    cmd_option,    // B4 OPTION
    cmd_help,      // B5 HELP
    cmd_net,       // B6 NET
    cmd_unused,    // B7
    cmd_invalid,   // B8
    cmd_val,       // B9 ? VAL
    cmd_ins,       // BA INS
    cmd_ver,       // BB VER
    cmd_invalid,   // BC
    cmd_prof,      // BD PROF
    cmd_pipe,      // BE PIPE
    cmd_reset,     // BF RESET
    cmd_bh,        // C0 BH
    cmd_rtm,       // C1 RTM
    cmd_td,        // C2 TD
    cmd_init,      // C3 INIT
    cmd_fs,        // C4 FS
    cmd_qmx,       // C5 %QMX
    cmd_rtc,       // C6 RTC
    cmd_fpu,       // C7 FPU
    cmd_upush,     // C8 UPUSH
    cmd_upop,      // C9 UPOP
    cmd_uend,      // CA UEND
    cmd_def,       // CB DEF #DEFINE
    cmd_radix,     // CC N
    cmd_bp_state,  // CD BE BD BC
    cmd_wr,        // CE WR
    cmd_rd,        // CF RD
    cmd_mem,       // D0 MEM
    cmd_invalid,   // D1
    cmd_time,      // D2 TIME
    cmd_view,      // D3 V
    cmd_invalid,   // D4
    cmd_proceed,   // D5 P
    cmd_watch,     // D6 W
    cmd_watch_y,   // D7 Y
    cmd_cp0,       // D8 CP0
    cmd_invalid,   // D9
    cmd_tlb,       // DA TLB
    cmd_ts,        // DB TS
    cmd_tg,        // DC TG
    cmd_z,         // DD Z
    cmd_tr,        // DE TR
    cmd_esc,       // DF ESC
    cmd_dd,        // E0 DDW DDR LEOWRITE
    cmd_thread,    // E1 THREAD PS
    cmd_invalid,   // E2
    cmd_invalid,   // E3
    cmd_invalid,   // E4
    cmd_invalid,   // E5
    cmd_invalid,   // E6
    cmd_sysc,      // E7 SYSC
};
