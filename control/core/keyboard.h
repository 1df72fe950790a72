// Keyboard input and the command-line reader.
#pragma once
#include "control/core/qztypes.h"

int key_dispatch();                    // next input for the line reader, 0 when none
int key_poll();                        // non-blocking: a character or 0
int key_wait();                        // waits for a key and answers its character
void kbd_read_line(char* buffer);      // reads a command line (echoed) into buffer
void key_flush_pending();

void keyboard_defaults();
