// Numbered bilingual messages: fetch, print, report.
#include "control/core/messages.h"
#include "control/core/console.h"
#include "control/core/link/hostio.h"
#include "control/core/parse.h"
#include "control/core/settings.h"
#include <cstring>

// Looks up a numbered text in the current language's table, copies it to one shared buffer and
// sends it out from there, raising the error flag for errors.
messages_state msgs;

namespace {
struct messages_private {
    char msg_buf[MSG_BUF_SIZE] = {};   // the shared copy buffer, valid until the next fetch
};
messages_private own;
}

const char* msg_text(int lang, int n) {
    if (lang == 0) return (n >= 0 && n < MSG_COUNT_EN) ? msg_table_en[n] : nullptr;
    // Number 158 is in range here but gives null in English.
    return (n >= 0 && n < MSG_COUNT_JP) ? msg_table_jp[n] : nullptr;
}

const char* msg_get(msg_no n) {
    const char* text = msg_text(msgs.lang, n);
    int i = 0;
    if (text)
        for (; i < MSG_BUF_SIZE - 1 && text[i]; ++i) own.msg_buf[i] = text[i];
    // For an unknown number i is still 0, so callers get an empty string, never null.
    own.msg_buf[i] = 0;
    return own.msg_buf;
}

void error_msg(msg_no n) {
    prs.cmd_err = 1;
    const char* text = msg_get(n);
    if (settings.asm_mode)
        h_message(text);
    else
        con_puts(text);
}

void print_msg(msg_no n) { con_puts(msg_get(n)); }

void messages_defaults() {
    msgs = {};
    // A pointer msg_get returned earlier now reads as an empty string.
    own = {};
}
