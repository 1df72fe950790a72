// Popups' save stack: the cells under a popup (and one cell on each side)
// are saved in pool block 0 of the symbol store and put back at the close.
// A stack that would overflow the block goes whole, with its top offset,
// to a spill file of the workstation's temporary directory; a full-width
// popup, and one whose cells would not fit in the block at all, keep the
// whole image in a spill file instead.
//
// Notes on behaviour chosen here:
// - A popup whose cells need more than the block is saved through the
//   whole image, as a full-width popup is, only without clearing the rows
//   around it; its close reads the image back.
// - A full redraw empties the stack only when no popup is open.
// - A close that finds fewer bytes on the stack than its popup saved (a
//   spill file that could not be read back) restores nothing, sets the top
//   offset to 0 and marks its rectangle for sending.
// - Which spill files hold the block and which an image is remembered: a
//   close reads a spilled block back whenever the stack is empty and the
//   newest file holds one (also before a full-width popup's image), and
//   never takes an image for a block. At most POPUP_SPILL_MAX files exist
//   at once; a popup that would need another is refused.
// - A spill file is trusted only when its length is what was written and
//   its top offset lies within the block; otherwise it counts as one that
//   cannot be read back (the count still drops, the file is deleted).
// - Spill files are made afresh (the old name removed first, a link
//   planted there never followed), and only the file made here is taken
//   back: its device, inode and size as they were after it was written. A
//   file found at the name in its place counts as one that cannot be read
//   back (its name is removed all the same).
// - The trail half of a double-byte character whose lead the popup covers
//   at its right edge is blanked too (and put back at the close), as the
//   lead half left of the popup is.
#include "control/core/ui/popup.h"
#include "common/bytes.h"
#include "common/text.h"
#include "control/core/link/hostio.h"
#include "control/core/link/link.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/symbols/store.h"
#include <cstring>
#include <exception>

static_assert(POPUP_BLOCK == BLK_SIZE, "the save stack is one pool block");

popup_stack_state pops;

namespace {
struct popup_private {
    // A spill file's contents on their way to or from the workstation.
    u8 file_buf[POPUP_IMAGE_BYTES + 1] = {};
    host_stat made[POPUP_SPILL_MAX] = {};   // each spill file as it was written
};
popup_private own;

// The save stack, or null while the pool has no block 0.
u8* stack_block() { return mix_getp(pool_handle(0, 0)); }

bool full_width(int left, int right) { return right - left == scr.cols - 1; }

// Whether the cell at column x of a row holds the lead byte of a pair,
// reading the row from column 0.
bool lead_at(int x, int row) {
    int c = 0;
    while (c < x) c += is_sjis_lead(scr_cell_char(c, row)) && c + 1 < scr.cols ? 2 : 1;
    return c == x && is_sjis_lead(scr_cell_char(x, row)) && x + 1 < scr.cols;
}

bool newest_is_block() { return pops.spills > 0 && (pops.block_spills >> (pops.spills - 1) & 1); }

// Writes n bytes as spill file `index`, made afresh, and keeps what the
// file is; false on any failure (a file that was created is removed again).
bool spill_write(int index, const u8* data, int n, bool* created) {
    char name[sizeof settings.zoom_file_name];
    popup_spill_name(index, name, sizeof name);
    host_fd h = h_create_fresh(name);
    *created = h != HOST_FD_FAIL;
    if (!*created) return false;
    bool ok = h_write(h, data, n) == n;
    ok = h_close(h) == 0 && ok;
    host_stat& made = own.made[index];
    ok = ok && h_stat(name, &made) == 0 && made.size == static_cast<u32>(n);
    if (!ok) h_unlink(name);
    return ok;
}

// Reads spill file `index` into own.file_buf and deletes it; true when it
// held exactly n bytes and is the file written here.
bool spill_read(int index, int n) {
    char name[sizeof settings.zoom_file_name];
    popup_spill_name(index, name, sizeof name);
    host_fd h = h_open(name, 0);
    if (h == HOST_FD_FAIL) return false;
    host_stat found;
    const bool made_here = h_stat(name, &found) == 0 && found == own.made[index];
    int got = made_here ? h_read(h, own.file_buf, n + 1) : -1;   // one byte more: a longer file is refused
    h_close(h);
    h_unlink(name);
    return got == n;
}

// The whole image to the next spill file: 0, or 1 on failure.
int image_spill() {
    bool created = false;
    if (pops.spills >= POPUP_SPILL_MAX) return 1;
    if (!spill_write(pops.spills, scr.vram_image, POPUP_IMAGE_BYTES, &created)) return 1;
    pops.block_spills &= ~(1u << pops.spills);
    ++pops.spills;
    return 0;
}

// The image back from the newest spill file (nothing when it cannot be
// read back); the count drops either way.
void image_restore() {
    if (pops.spills == 0 || newest_is_block()) return;
    --pops.spills;
    if (spill_read(pops.spills, POPUP_IMAGE_BYTES)) std::memcpy(scr.vram_image, own.file_buf, POPUP_IMAGE_BYTES);
}

// The block and its top offset to the next spill file: 0, -1 when the file
// cannot be created, 1 when it cannot be written.
int block_spill() {
    const u8* block = stack_block();
    if (!block || pops.spills >= POPUP_SPILL_MAX) return 1;
    std::memcpy(own.file_buf, block, POPUP_BLOCK);
    put_le16(own.file_buf + POPUP_BLOCK, static_cast<u16>(pops.top));
    bool created = false;
    if (!spill_write(pops.spills, own.file_buf, POPUP_SPILL_BYTES, &created)) return created ? 1 : -1;
    pops.block_spills |= 1u << pops.spills;
    ++pops.spills;
    pops.top = 0;
    return 0;
}

// The block and its top offset back from the newest spill file, when the
// stack is empty and that file holds a block.
void block_restore() {
    if (pops.top != 0 || !newest_is_block()) return;
    --pops.spills;
    pops.block_spills &= ~(1u << pops.spills);
    if (!spill_read(pops.spills, POPUP_SPILL_BYTES)) return;
    const u32 top = get_le16(own.file_buf + POPUP_BLOCK);
    u8* block = stack_block();
    if (top > POPUP_BLOCK || !block) return;
    std::memcpy(block, own.file_buf, POPUP_BLOCK);
    pops.top = top;
}

// The popup's area blanked (the lead half of a character cut by its left
// edge, and the trail half of one cut by its right edge, too) and its
// frame coloured; at `save` each cell is saved before it changes.
void cover(int left, int top, int right, int bottom, int attribute, u8* save) {
    auto keep = [&](int col, int row) {
        if (!save) return;
        save[0] = static_cast<u8>(scr_cell_char(col, row));
        save[1] = static_cast<u8>(scr_cell_attr(col, row));
        save[2] = 0;
        save += POPUP_CELL_BYTES;
    };
    for (int row = top; row < bottom; ++row) {
        if (left > 0) {
            keep(left - 1, row);
            if (lead_at(left - 1, row)) scr_set_cell(left - 1, row, ' ', ATTR_NORMAL);
        }
        const bool trail_right = right < scr.cols && right > left && lead_at(right - 1, row);
        for (int col = left; col < right; ++col) {
            keep(col, row);
            scr_set_cell(col, row, ' ', ATTR_NORMAL);
        }
        if (right < scr.cols) {
            keep(right, row);
            if (trail_right) scr_set_cell(right, row, ' ', ATTR_NORMAL);
        }
    }
    for (int col = left; col < right; ++col) {
        scr_set_cell(col, top, scr_cell_char(col, top), attribute);
        scr_set_cell(col, bottom - 1, scr_cell_char(col, bottom - 1), attribute);
    }
    for (int row = top; row < bottom; ++row) {
        scr_set_cell(left, row, scr_cell_char(left, row), attribute);
        scr_set_cell(right - 1, row, scr_cell_char(right - 1, row), attribute);
    }
}

// The saved cells back, in the order they were saved.
void uncover(int left, int top, int right, int bottom, const u8* save) {
    const int from = left > 0 ? left - 1 : left;
    const int to = right < scr.cols ? right : right - 1;
    for (int row = top; row < bottom; ++row) {
        for (int col = from; col <= to; ++col) {
            scr_set_cell(col, row, save[0], save[1]);
            save += POPUP_CELL_BYTES;
        }
    }
}

bool bad_rect(int left, int top, int right, int bottom) {
    return left < 0 || top < 0 || right > scr.cols || bottom > scr.lines + 1 || right <= left || bottom <= top;
}
}  // namespace

void popup_defaults() {
    pops = {};
    own = {};
}

u32 popup_need(int left, int top, int right, int bottom) {
    return static_cast<u32>(bottom - top) * static_cast<u32>(right - left + 2) * POPUP_CELL_BYTES;
}

void popup_spill_name(int n, char* out, int size) {
    char name[sizeof settings.zoom_file_name];
    if (settings.zoom_file_name[0]) {
        copy_bounded(name, settings.zoom_file_name, sizeof name);
    } else {
        copy_bounded(name, settings.tmp_dir, sizeof name);
        const size_t at = std::strlen(name);
        copy_bounded(name + at, "$zoom.$00", sizeof name - at);
    }
    const size_t len = std::strlen(name);
    if (len) name[len - 1] = static_cast<char>('0' + n);
    copy_bounded(out, name, static_cast<size_t>(size));
}

int popup_open(int left, int top, int right, int bottom, int attribute) {
    if (bad_rect(left, top, right, bottom)) return 1;
    if (full_width(left, right)) {
        if (image_spill()) return 1;
        for (int row = 0; row < scr.lines; ++row)
            for (int col = 0; col < scr.cols; ++col) scr_set_cell(col, row, 0, ATTR_NORMAL);
        bottom = scr.lines;
        if (bottom <= top) bottom = top + 1;
        cover(left, top, right, bottom, attribute, nullptr);
    } else if (popup_need(left, top, right, bottom) > POPUP_BLOCK) {
        if (image_spill()) return 1;
        cover(left, top, right, bottom, attribute, nullptr);
    } else {
        const u32 need = popup_need(left, top, right, bottom);
        if (!stack_block()) return 1;
        if (pops.top + need >= POPUP_BLOCK) {
            if (int r = block_spill()) return r;
        }
        u8* block = stack_block();
        cover(left, top, right, bottom, attribute, block + pops.top);
        pops.top += need;
    }
    ++pops.open;
    dirty_rect(0, top, right, bottom);
    win_fixmode(1);
    return 0;
}

void popup_close(int left, int top, int right, int bottom) {
    if (bad_rect(left, top, right, bottom)) return;
    if (pops.open > 0) --pops.open;
    // A block spilled by the popups above this one comes back first.
    block_restore();
    if (full_width(left, right) || popup_need(left, top, right, bottom) > POPUP_BLOCK) {
        image_restore();
        dirty_rect(0, 0, scr.cols, scr.lines + 1);
    } else {
        const u32 need = popup_need(left, top, right, bottom);
        u8* block = stack_block();
        if (pops.top < need || !block) {
            pops.top = 0;
        } else {
            pops.top -= need;
            uncover(left, top, right, bottom, block + pops.top);
        }
        dirty_rect(0, top, scr.cols, bottom);
    }
    win_fixmode(0);
}

// A full redraw: the stack is emptied, unless popups are open and still
// to be closed (their saved cells are what their closes put back).
void popup_stack_reset() {
    if (pops.open == 0) pops.top = 0;
}

popup_guard::popup_guard(int left, int top, int right, int bottom, int attribute)
    : left_(left), top_(top), right_(right), bottom_(bottom),
      result_(popup_open(left, top, right, bottom, attribute)) {}

popup_guard::~popup_guard() noexcept(false) {
    if (result_ == 0) popup_close(left_, top_, right_, bottom_);
}
