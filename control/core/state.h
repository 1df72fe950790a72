// Memos and the state file: ten one-line notes kept in the name pool, and
// the file "qzn64.dat" of the temporary directory that carries the
// command history, the memos and the DEF texts from one run to the next
// (EXIT writes it, start-up reads and deletes it) and across the reset of
// the name pool before a program is loaded. The file is always made afresh
// (the old name removed first, a link planted there never followed).
#pragma once
#include "control/core/msg_no.h"
#include "control/core/qztypes.h"

constexpr int MEMO_COUNT = 10;
constexpr int MEMO_TEXT_MAX = 127;     // the longest memo (and DEF) text a file may hold

// The state file: the history's three words (little-endian), its ring,
// then the texts: ten memos and 32 DEF texts, each ended by a NUL, in at
// most STATE_TEXT_MAX bytes.
constexpr int STATE_WORDS = 6;
constexpr int STATE_RING_HALF = 700;
constexpr int STATE_HEAD = STATE_WORDS + STATE_RING_HALF;   // the first piece: 706 bytes
constexpr int STATE_TEXT_AT = STATE_HEAD + STATE_RING_HALF; // 1406
constexpr int STATE_TEXT_MAX = 4096;
constexpr int STATE_FILE_MAX = STATE_TEXT_AT + STATE_TEXT_MAX;

struct memo_state {
    u32 memo[MEMO_COUNT] = {};         // name-pool handles of memo 1..10, 0 empty
    bool operator==(const memo_state&) const = default;
};
extern memo_state memos;

// Start-up: the file read and deleted (a bad one stays, and the history
// and the memos are empty).
void state_load();
// EXIT: the file written; 0, or the message of its failure
// (MSG_UNABLE_TO_CREATE_FILE, MSG_DISK_FULL: nothing of it is left).
msg_no state_save();
// Around the reset of the name pool: the file written and read back; what
// it carries is also kept here, and taken from here when the file was not
// written or not read back whole.
void state_reset_save();
void state_reset_load();
// The pool is being reset: the memos' handles go.
void memo_forget();
const char* memo_text(int n);          // memo n (1-10), null when unset
// Memo n (1-10) becomes the text (empty: unset); 1 when the pool had no room.
int memo_set(int n, const char* text);
void state_defaults();
