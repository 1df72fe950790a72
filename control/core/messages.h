// Numbered bilingual messages.
#pragma once
#include "control/core/qztypes.h"

extern int msg_lang;                   // 0 English, 1 Japanese

constexpr int MSG_BUF_SIZE = 128;
const char* msg_get(int n);            // copy into the shared 128-byte buffer
void error_msg(int n);                 // print and set the error flag
void print_msg(int n);                 // print, error flag untouched

// Raw table access (tests and the help/usage code).
const char* msg_text(int lang, int n); // nullptr for an unknown number
constexpr int MSG_COUNT_JP = 160;
constexpr int MSG_COUNT_EN = 157;
