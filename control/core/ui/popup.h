// Popups: the cells a popup covers are saved on a stack in pool block 0
// and put back when it closes; a stack that is full goes to a spill file
// in the workstation's temporary directory, and so does the whole image
// under a full-width popup.
#pragma once
#include "common/wire.h"               // MAX_CELLS
#include "control/core/qztypes.h"

constexpr u32 POPUP_BLOCK = 16384;     // the save stack: one pool block
constexpr int POPUP_CELL_BYTES = 3;    // a saved cell: character, attribute, 0
constexpr int POPUP_IMAGE_BYTES = MAX_CELLS * 2;   // a spilled image: 24000 bytes
constexpr int POPUP_SPILL_BYTES = POPUP_BLOCK + 2; // a spilled block and its top offset
constexpr int POPUP_SPILL_MAX = 32;    // spill files at once; a popup beyond them is refused

struct popup_stack_state {
    u32 top = 0;                       // bytes of the block in use
    int spills = 0;                    // spill files written and not read back yet
    u32 block_spills = 0;              // bit n: spill file n holds the block (else an image)
    int open = 0;                      // popups opened and not closed yet
    bool operator==(const popup_stack_state&) const = default;
};
extern popup_stack_state pops;

// Columns left..right-1, rows top..bottom-1. 0 opened; 1 or -1 when the
// save failed (nothing was drawn, the caller does not open its popup).
int popup_open(int left, int top, int right, int bottom, int attribute);
// The rectangle of the matching open; popups close in reverse order.
void popup_close(int left, int top, int right, int bottom);
// The bytes a popup saves on the stack.
u32 popup_need(int left, int top, int right, int bottom);
// The name of spill file n ("$zoom.$00" in the temporary directory, its
// last character '0' + n).
void popup_spill_name(int n, char* out, int size);
void popup_defaults();

// A popup open for the life of the guard: it closes on the way out, also
// when the command is abandoned. ok() tells whether it opened.
class popup_guard {
public:
    popup_guard(int left, int top, int right, int bottom, int attribute);
    ~popup_guard() noexcept(false);
    popup_guard(const popup_guard&) = delete;
    popup_guard& operator=(const popup_guard&) = delete;
    bool ok() const { return result_ == 0; }
    int result() const { return result_; }

private:
    int left_, top_, right_, bottom_;
    int result_;
};
