// The built-in command table: a row per command with its code, handler and
// names, and the start-up definitions made from it. Adding a command is a
// row in cmdtable.cpp (and a code here) plus its handler.
#pragma once
#include "control/core/qztypes.h"
#include <span>

// Command codes. A built-in is a macro-store entry whose body is its code
// byte and a CR; cmd_code holds the running command's code less
// CMD_CODE_BIAS. Statements of the macro language (STMT_FIRST..STMT_LAST)
// run where the line is found; dispatched commands (CMD_FIRST..CMD_LAST)
// run on the rebuilt line, with the target power checked and the window
// fixed. A dispatched code is named after its handler (CMD_DUMP runs
// cmd_dump); codes without a name call cmd_invalid (statements: the error
// flag).
enum command_code : u8 {
    CMD_DEFINE_MACRO = 0x81,           // cmd_code's value while a definition is made

    STMT_FIRST = 0x82,
    STMT_WHILE = 0x82,
    STMT_DO = 0x83,
    STMT_REPEAT = 0x84,
    STMT_IF = 0x85,
    STMT_ELSE = 0x86,
    STMT_ELSEIF = 0x87,
    STMT_FOR = 0x88,
    STMT_KILL = 0x89,
    STMT_MLIST = 0x8A,
    STMT_BREAK = 0x8B,
    STMT_DEFINE_SYMBOL = 0x8C,         // .
    STMT_WAIT = 0x8F,
    STMT_SALL = 0x92,
    STMT_LALL = 0x93,
    STMT_PRINTF = 0x95,
    STMT_COMMENT = 0x96,               // *
    STMT_LIST = 0x97,
    STMT_NLIST = 0x98,
    STMT_BEL = 0x99,
    STMT_HOME = 0x9A,
    STMT_LOCATE = 0x9B,
    STMT_CLS = 0x9C,
    STMT_APPEND = 0x9D,                // >>
    STMT_CREATE = 0x9E,                // >
    STMT_MACRO_FILE = 0x9F,            // <
    STMT_LAST = 0x9F,

    CMD_FIRST = 0xA0,
    CMD_ASSEMBLE = 0xA0,
    CMD_BP = 0xA1,
    CMD_PROMPT = 0xA2,
    CMD_DUMP = 0xA3,
    CMD_XSYM = 0xA4,
    CMD_SET = 0xA5,
    CMD_FILL = 0xA6,
    CMD_GO = 0xA7,
    CMD_HEX = 0xA8,
    CMD_BACKTRACE = 0xA9,
    CMD_UNASM = 0xAA,
    CMD_MOVE = 0xAB,
    CMD_PORT_IN = 0xAC,
    CMD_PORT_OUT = 0xAD,
    CMD_EXIT = 0xAE,
    CMD_LOAD = 0xAF,
    CMD_ENTER = 0xB0,
    CMD_TRACE = 0xB1,
    CMD_COMPARE = 0xB2,
    CMD_REG = 0xB3,
    CMD_OPTION = 0xB4,
    CMD_HELP = 0xB5,
    CMD_NET = 0xB6,
    CMD_UNUSED = 0xB7,                 // no name; cmd_unused
    CMD_VAL = 0xB9,
    CMD_INS = 0xBA,
    CMD_VER = 0xBB,
    CMD_PROF = 0xBD,
    CMD_PIPE = 0xBE,
    CMD_RESET = 0xBF,
    CMD_BH = 0xC0,
    CMD_RTM = 0xC1,
    CMD_TD = 0xC2,
    CMD_INIT = 0xC3,
    CMD_FS = 0xC4,
    CMD_QMX = 0xC5,
    CMD_RTC = 0xC6,
    CMD_FPU = 0xC7,
    CMD_UPUSH = 0xC8,
    CMD_UPOP = 0xC9,
    CMD_UEND = 0xCA,
    CMD_DEF = 0xCB,
    CMD_RADIX = 0xCC,
    CMD_BP_STATE = 0xCD,
    CMD_WR = 0xCE,
    CMD_RD = 0xCF,
    CMD_MEM = 0xD0,
    CMD_TIME = 0xD2,
    CMD_VIEW = 0xD3,
    CMD_PROCEED = 0xD5,
    CMD_WATCH = 0xD6,
    CMD_WATCH_Y = 0xD7,
    CMD_CP0 = 0xD8,
    CMD_TLB = 0xDA,
    CMD_TS = 0xDB,
    CMD_TG = 0xDC,
    CMD_Z = 0xDD,
    CMD_TR = 0xDE,
    CMD_ESC = 0xDF,
    CMD_DD = 0xE0,
    CMD_THREAD = 0xE1,
    CMD_SYSC = 0xE7,
    CMD_LAST = 0xE7,

    CMD_UNKNOWN = 0xFF,                // an empty line, ".", or a line that names no command
};
constexpr int CMD_CODE_BIAS = 0x80;

using cmd_handler = void (*)();

// The handler of a code: for a statement code without a statement the one
// that sets the error flag, for any other code without a command
// cmd_invalid.
cmd_handler cmd_handler_of(int code);

// The start-up definitions, fed to the line reader in this order: for each
// row of the table and each of its names "{NAME\rCODE\r}" (a text macro
// "{NAME\rTEXT\r}"), then the line "<init.mcr\r", then an empty text that
// ends them. BUILTIN_COUNT counts the definitions (the texts before
// "<init.mcr\r").
extern const std::span<const char* const> builtin_def;
extern const int BUILTIN_COUNT;
