// English start-up messages, by number, each with its name (numbers no text
// uses are empty): tools/gen_start_msg_jp.py makes the names into the enum
// start_msg_no (start_msg_no.h); the texts are kept here.
#include "control/target/config.h"

const char* const start_msg_en[START_MSG_COUNT] = {
    /*  0 START_MSG_BAD_CONFIG */ "\nWrong configuration file(KQZ%s.CFG) format\nKQZ%s.CFG:",
    /*  1 START_MSG_NO_CONFIG */ "\nNot found Configuration file(KQZ%s.CFG)",
    /*  2 START_MSG_NO_SEQ_FILE */ "\nNot found Hardware Seq. data file(symcvt1.seq)",
    /*  3 START_MSG_FPGA_ERROR */ "\nHardware(FPGA) initialize error",
    /*  4 START_MSG_TURN_ON_POWER */ "\nPlease turn on NINTENDO64 power switch",
    /*  5 START_MSG_UNUSED_5 */ "",
    /*  6 START_MSG_UNUSED_6 */ "",
    /*  7 START_MSG_UNUSED_7 */ "",
    /*  8 START_MSG_UNUSED_8 */ "",
    /*  9 START_MSG_UNUSED_9 */ "",
    /* 10 START_MSG_UNUSED_10 */ "",
    /* 11 START_MSG_UNUSED_11 */ "",
    /* 12 START_MSG_NO_MONITOR */ "\nMonitor program (MON_N64.KQZ) not found!",
    /* 13 START_MSG_WAIT_MONITOR */ "\nWait Monitor(CPU) RUN!",
    /* 14 START_MSG_MONITOR_RAM_NG */ "\nMonitor RAM NG!",
    /* 15 START_MSG_UNUSED_15 */ "",
    /* 16 START_MSG_UNUSED_16 */ "",
    /* 17 START_MSG_UNUSED_17 */ "",
    /* 18 START_MSG_UNUSED_18 */ "",
    /* 19 START_MSG_UNUSED_19 */ "",
    /* 20 START_MSG_HW_TROUBLE */ "\nHardware trouble. Please check DIPSW,CABLE,CONNECTOR and etc.",
    /* 21 START_MSG_ABORT */ "\nAbort!",
    /* 22 START_MSG_NO_PC_CARD_DRIVER */ "\n PC-Card Driver not found",
    /* 23 START_MSG_NO_PC_CARD */ "\n PC-Card is not inserted",
    /* 24 START_MSG_UNUSED_24 */ "",
    /* 25 START_MSG_UNUSED_25 */ "",
};
