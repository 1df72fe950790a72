// The object loader's shared machinery and obj_load.
//
// Notes on behaviour chosen here:
// - file_to_far takes at most what it asked for: a host that announces more
//   has the excess read and dropped, never written past the block.
// - A preloaded cursor reads only its own blocks: reading past the table is
//   a short read, never a read of another cursor's blocks or of a freed one.
// - Tables, strings and names are checked against the file: a table past
//   its end is illegal (2), a string outside its table reads as "", a name
//   is cut at OBJ_NAME_MAX characters.
// - Everything a load takes is given back by obj_session on every path,
//   the command-abort exception included; obj_close_all may run twice.
// - The ".out" of the prepared-symbol-file companion is matched in any case.
// - A load that is abandoned (Esc or the break keys in its long loops, an
//   internal error) while reading symbols leaves the store emptied again
//   (sym_clear_all, as the load command found it), never half filled.
#include "control/symbols/load/objload.h"
#include "control/core/cmdloop.h"
#include "control/core/link/hostio.h"
#include "control/core/console.h"
#include "control/core/settings.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/chains.h"
#include "control/symbols/dqz.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/coff.h"
#include "control/symbols/store.h"
#include "control/target/memaccess.h"
#include "control/target/target_state.h"
#include "control/core/ui/srcfile.h"
#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

objload_state ldr;

namespace {
obj_target_writer target_writer = nullptr;
struct objload_private {
    std::array<std::vector<u8>, OBJ_CURSORS> whole;   // the cursors' tables read whole (LDF_WHOLE)
};
objload_private own;

void whole_free(int c) {
    own.whole[c].clear();
    own.whole[c].shrink_to_fit();
}

constexpr u32 LONG_NOTHING = 0x0FFFFFFF;

bool cursor_ok(int c) { return c >= 0 && c < OBJ_CURSORS; }

// The preload block that holds block k of the cursor, or 0.
u32 cursor_block(const obj_cursor& cu, u32 k) {
    if (!cu.first_slot) return 0;
    const u32 slot = cu.first_slot + k;
    if (slot >= cu.end_slot || slot > PRELOAD_SLOTS) return 0;
    const u32 b = ldr.preload[slot];
    return b == PRELOAD_FREED ? 0 : b;
}

// The cursor's position as a table offset.
u32 cursor_pos(const obj_cursor& cu) { return cu.blk * BLK_SIZE + cu.ofs; }

void free_preload() {
    for (int s = 1; s <= ldr.preload_used && s <= PRELOAD_SLOTS; ++s) {
        if (ldr.preload[s] && ldr.preload[s] != PRELOAD_FREED) blk_free(ldr.preload[s]);
        ldr.preload[s] = 0;
    }
    ldr.preload_used = 0;
}

void free_slots() {
    for (int i = 0; i < ldr.slot_blk_max; ++i) {
        if (ldr.slot_blk[i]) blk_free(ldr.slot_blk[i]);
        ldr.slot_blk[i] = 0;
    }
    ldr.slot_blk_max = 0;
    ldr.slot_count = 0;
}

int slot_block_cap() { return std::min(sym_options.limits.chain_slot_blocks, MAX_SLOT_BLOCKS); }
}  // namespace

// ---------------------------------------------------------------- files

namespace {
// The six opens. A failure after the first open, or one at a name where
// something is, is an open that failed, not a missing file.
int open_six(const char* name) {
    obj_close_all();
    src_close();                       // the file buffer is the loader's now
    for (int i = 0; i < OBJ_CURSORS; ++i) {
        ldr.fd[i] = h_open(name, 0);
        if (ldr.fd[i] == HOST_FD_FAIL) {
            obj_close_all();
            return i > 0 || h_open_failed(name) == MSG_UNABLE_TO_OPEN_FILE ? LOAD_OPEN_FAILED : LOAD_NO_FILE;
        }
    }
    const s32 end = h_lseek(ldr.fd[0], 0, 2);
    ldr.file_size = end > 0 ? static_cast<u32>(end) : 0;
    h_lseek(ldr.fd[0], 0, 0);
    return 0;
}
}  // namespace

int obj_open(const char* name) { return open_six(name); }

void obj_close_all() {
    for (host_fd& h : ldr.fd) {
        if (h != HOST_FD_FAIL) h_close(h);
        h = HOST_FD_FAIL;
    }
    for (obj_cursor& c : ldr.cur) c = {};
    for (int c = 0; c < OBJ_CURSORS; ++c) whole_free(c);
    free_preload();
    free_slots();
    ldr.str_base = ldr.str_size = ldr.win_start = ldr.win_len = 0;
}

// ---------------------------------------------------------------- cursors

u32 file_to_far(host_fd h, u32 block, u32 count) {
    const u32 want = std::min(count, BLK_SIZE);
    u32 got = 0;
    if (ldr.flags & LDF_BULK) {
        s32 said = h_read_long(h, static_cast<s32>(want));
        u32 announced = said < 0 || static_cast<u32>(said) == LONG_NOTHING ? 0 : static_cast<u32>(said);
        const u32 take = std::min(announced, want);
        while (got < take) {
            const int n = h_read_long_data(con.file_buf, static_cast<int>(std::min(take - got, OBJ_PIECE)));
            if (n <= 0) break;
            std::memcpy(blk_map(block) + got, con.file_buf, static_cast<size_t>(n));
            got += static_cast<u32>(n);
        }
        // The excess of an announcement larger than the request is dropped.
        for (u32 extra = announced > got ? announced - got : 0; extra > 0;) {
            const int n = h_read_long_data(con.file_buf, static_cast<int>(std::min(extra, OBJ_PIECE)));
            if (n <= 0) break;
            extra -= static_cast<u32>(n);
        }
    } else {
        while (got < want) {
            const int n = h_read(h, con.file_buf, static_cast<int>(std::min(want - got, OBJ_PIECE)));
            if (n <= 0) break;
            std::memcpy(blk_map(block) + got, con.file_buf, static_cast<size_t>(n));
            got += static_cast<u32>(n);
        }
    }
    return got;
}

namespace {
// Reads and drops what a long read announced beyond what was taken.
void long_drop(u32 extra) {
    while (extra > 0) {
        const int n = h_read_long_data(con.file_buf, static_cast<int>(std::min(extra, OBJ_PIECE)));
        if (n <= 0) break;
        extra -= static_cast<u32>(n);
    }
}

// count bytes from the file's position into consecutive blocks (16,384
// bytes each, the last one partly) with long reads of the host (one, unless
// the host announces less), in pieces through the file buffer; the bytes
// taken.
u32 long_read_blocks(host_fd h, const u32* blocks, u32 count) {
    u32 got = 0;
    while (got < count) {
        const u32 ask = count - got;
        const s32 said = h_read_long(h, static_cast<s32>(ask));
        const u32 announced = said < 0 || static_cast<u32>(said) == LONG_NOTHING ? 0 : static_cast<u32>(said);
        const u32 take = std::min(announced, ask);
        u32 took = 0;
        while (took < take) {
            const u32 in_blk = (got + took) % BLK_SIZE;
            const u32 k = std::min({take - took, OBJ_PIECE, BLK_SIZE - in_blk});
            const int n = h_read_long_data(con.file_buf, static_cast<int>(k));
            if (n <= 0) break;
            std::memcpy(blk_map(blocks[(got + took) / BLK_SIZE]) + in_blk, con.file_buf, static_cast<size_t>(n));
            took += static_cast<u32>(n);
        }
        long_drop(announced - took);
        got += took;
        if (took < take || take == 0) break;
    }
    return got;
}
}  // namespace

void cur_reset(int c, int free_behind) {
    if (!cursor_ok(c)) return;
    obj_cursor& cu = ldr.cur[c];
    cu.blk = cu.ofs = cu.low_blk = cu.low_ofs = 0;
    if (free_behind)
        cu.flags |= CUR_FREE_BEHIND;
    else
        cu.flags &= static_cast<u16>(~CUR_FREE_BEHIND);
}

int setup_mem(int c, u32 table_ofs, u32 size, int free_behind) {
    if (!cursor_ok(c)) return LOAD_ILLEGAL;
    obj_cursor& cu = ldr.cur[c];
    if (u64{table_ofs} + size > ldr.file_size) return LOAD_ILLEGAL;
    cu.table_ofs = table_ofs;
    cu.table_size = 0;
    cu.first_slot = cu.end_slot = 0;
    cu.flags &= static_cast<u16>(~CUR_WHOLE);
    whole_free(c);
    cur_reset(c, free_behind);
    if (ldr.flags & LDF_WHOLE) {
        cu.flags |= CUR_WHOLE;
        try {
            own.whole[c].resize(size);
        } catch (const std::bad_alloc&) {
            return LOAD_FULL;
        }
        if (h_lseek(ldr.fd[c], static_cast<s32>(table_ofs), 0) < 0) return LOAD_ILLEGAL;
        u32 got = 0;
        while (got < size) {
            const int n = h_read(ldr.fd[c], own.whole[c].data() + got, static_cast<int>(std::min(size - got, OBJ_PIECE * 16)));
            if (n <= 0) break;
            got += static_cast<u32>(n);
        }
        cu.table_size = got;
        return got < size ? LOAD_ILLEGAL : 0;
    }
    if (!(ldr.flags & LDF_PRELOAD)) return h_lseek(ldr.fd[c], static_cast<s32>(table_ofs), 0) < 0 ? LOAD_ILLEGAL : 0;
    const u32 blocks = (size + BLK_SIZE - 1) / BLK_SIZE;
    if (blocks > static_cast<u32>(PRELOAD_SLOTS - ldr.preload_used)) return LOAD_FULL;
    if (h_lseek(ldr.fd[c], static_cast<s32>(table_ofs), 0) < 0) return LOAD_ILLEGAL;
    const int first = ldr.preload_used + 1;
    // With bulk reads a run of blocks comes with one long read of the host.
    const u32 run = (ldr.flags & LDF_BULK) ? PRELOAD_RUN_BLOCKS : 1;
    for (u32 k = 0; k < blocks; k += run) {
        const u32 n = std::min(run, blocks - k);
        for (u32 i = 0; i < n; ++i) {
            const u32 b = alloc_blk();
            if (!b) return LOAD_FULL;
            ldr.preload[++ldr.preload_used] = b;
            cu.first_slot = static_cast<u16>(first);
            cu.end_slot = static_cast<u16>(ldr.preload_used + 1);
        }
        const u32 want = std::min(size - k * BLK_SIZE, n * BLK_SIZE);
        const u32 got = run == 1 ? file_to_far(ldr.fd[c], ldr.preload[first + k], want)
                                 : long_read_blocks(ldr.fd[c], &ldr.preload[first + k], want);
        cu.table_size += got;
        if (got < want) return LOAD_ILLEGAL;
    }
    if (blocks == 0) {
        // An empty table still reads from its (empty) blocks, not the file.
        cu.first_slot = static_cast<u16>(ldr.preload_used + 1);
        cu.end_slot = cu.first_slot;
    }
    return 0;
}

u32 read_xf(int c, void* buf, u32 count) {
    if (!cursor_ok(c) || !buf) return 0;
    obj_cursor& cu = ldr.cur[c];
    u8* out = static_cast<u8*>(buf);
    if (cu.flags & CUR_WHOLE) {
        const u32 pos = cursor_pos(cu);
        if (pos >= cu.table_size) return 0;
        const u32 n = std::min(count, cu.table_size - pos);
        std::memcpy(out, own.whole[c].data() + pos, n);
        cu.blk = (pos + n) / BLK_SIZE;
        cu.ofs = (pos + n) % BLK_SIZE;
        return n;
    }
    if (!cu.first_slot) {
        u32 got = 0;
        while (got < count) {
            const int n = h_read(ldr.fd[c], out + got, static_cast<int>(std::min(count - got, OBJ_DIRECT_MAX)));
            if (n <= 0) break;
            got += static_cast<u32>(n);
        }
        return got;
    }
    u32 got = 0;
    while (got < count) {
        const u32 pos = cursor_pos(cu);
        if (pos >= cu.table_size) break;
        const u32 b = cursor_block(cu, cu.blk);
        if (!b) break;
        const u32 n = std::min({count - got, BLK_SIZE - cu.ofs, cu.table_size - pos});
        std::memcpy(out + got, blk_map(b) + cu.ofs, n);
        got += n;
        cu.ofs += n;
        if (cu.ofs == BLK_SIZE) {
            cu.ofs = 0;
            ++cu.blk;
        }
    }
    return got;
}

int read_xf_all(int c, void* buf, u32 count) { return read_xf(c, buf, count) == count ? 0 : LOAD_ILLEGAL; }

void lseek_xf(int c, u32 base, u32 offset) {
    if (!cursor_ok(c)) return;
    obj_cursor& cu = ldr.cur[c];
    const u64 at = u64{base} + offset;
    if (!cu.first_slot && !(cu.flags & CUR_WHOLE)) {
        h_lseek(ldr.fd[c], static_cast<s32>(std::min<u64>(at, 0x7FFFFFFF)), 0);
        return;
    }
    if (at < cu.table_ofs) cmd_error(MSG_INTERNAL_ERROR);
    const u64 rel = std::min<u64>(at - cu.table_ofs, 0xFFFFFFFF);
    cu.blk = static_cast<u32>(rel / BLK_SIZE);
    cu.ofs = static_cast<u32>(rel % BLK_SIZE);
    if (offset != 0) return;
    cu.low_blk = cu.blk;
    cu.low_ofs = cu.ofs;
    if (!(cu.flags & CUR_FREE_BEHIND)) return;
    for (u32 k = 0; k < cu.low_blk; ++k) {
        const u32 slot = cu.first_slot + k;
        if (slot >= cu.end_slot || slot > PRELOAD_SLOTS) break;
        if (ldr.preload[slot] && ldr.preload[slot] != PRELOAD_FREED) {
            blk_free(ldr.preload[slot]);
            ldr.preload[slot] = PRELOAD_FREED;
        }
    }
}

u32 tell_xf(int c) {
    if (!cursor_ok(c)) return 0;
    const obj_cursor& cu = ldr.cur[c];
    if (!cu.first_slot && !(cu.flags & CUR_WHOLE)) {
        const s32 at = h_lseek(ldr.fd[c], 0, 1);
        return at < 0 ? 0 : static_cast<u32>(at);
    }
    return cu.table_ofs + cursor_pos(cu);
}

void obj_write_target(const u8* buf, u32 addr, u32 n) {
    if (target_writer)
        target_writer(buf, addr, n);
    else
        tgt_write_block(buf, addr, n);
}

void obj_set_target_writer(obj_target_writer w) { target_writer = w; }

namespace {
// Up to count bytes from the file position of a cursor without blocks, with
// one long read of the host; the bytes taken (an announcement above the
// request has its excess read and dropped).
u32 read_long_into(int c, u8* buf, u32 count) {
    const s32 said = h_read_long(ldr.fd[c], static_cast<s32>(count));
    const u32 announced = said < 0 || static_cast<u32>(said) == LONG_NOTHING ? 0 : static_cast<u32>(said);
    const u32 take = std::min(announced, count);
    u32 got = 0;
    while (got < take) {
        const int n = h_read_long_data(buf + got, static_cast<int>(take - got));
        if (n <= 0) break;
        got += static_cast<u32>(n);
    }
    long_drop(announced - got);
    return got;
}
}  // namespace

int obj_copy_section(u32 ofs, u32 size, u32 addr, u32 piece) {
    if (piece == 0 || piece > OBJ_COPY_RUN) return LOAD_ILLEGAL;
    const u32 run_max = OBJ_COPY_RUN / piece * piece;
    std::vector<u8> run(std::min(size, run_max));
    loop_pacer pace;
    lseek_xf(0, ofs, 0);
    const bool bulk = (ldr.flags & LDF_BULK) && !ldr.cur[0].first_slot && !(ldr.cur[0].flags & CUR_WHOLE);
    for (u32 done = 0; done < size;) {
        const u32 want = std::min(size - done, run_max);
        const u32 got = bulk ? read_long_into(0, run.data(), want) : read_xf(0, run.data(), want);
        for (u32 at = 0; at < want; at += piece) {
            if (done && pace.stop(piece)) abort_to_loop();
            const u32 n = std::min(want - at, piece);
            if (at + n > got) return LOAD_ILLEGAL;
            obj_write_target(run.data() + at, addr + done, n);
            done += n;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- strings

void str_window_at(u32 table_ofs, u32 table_size) {
    ldr.str_base = table_ofs;
    ldr.str_size = table_ofs < ldr.file_size ? std::min(table_size, ldr.file_size - table_ofs) : 0;
    ldr.win_start = ldr.win_len = 0;
}

const char* Qj_get_name(u32 ofs) {
    ldr.name[0] = 0;
    if (ofs >= ldr.str_size) return ldr.name;
    const u32 win_end = ldr.win_start + ldr.win_len;
    if (ofs < ldr.win_start || ofs >= win_end) {
        ldr.win_start = ofs;
        ldr.win_len = 0;
    } else if (win_end - ofs <= STR_TAIL && win_end < ldr.str_size) {
        // Keep the short tail at the window's start and read the rest after it.
        const u32 tail = win_end - ofs;
        std::memmove(ldr.win.data(), ldr.win.data() + (ofs - ldr.win_start), tail);
        ldr.win_start = ofs;
        ldr.win_len = tail;
    }
    if (ldr.win_len < STR_WINDOW && ldr.win_start + ldr.win_len < ldr.str_size) {
        const u32 want = std::min(STR_WINDOW - ldr.win_len, ldr.str_size - ldr.win_start - ldr.win_len);
        lseek_xf(CUR_STRINGS, ldr.str_base, ldr.win_start + ldr.win_len);
        ldr.win_len += read_xf(CUR_STRINGS, ldr.win.data() + ldr.win_len, want);
    }
    ldr.win[ldr.win_len] = 0;
    if (ofs >= ldr.win_start + ldr.win_len) return ldr.name;
    const char* s = ldr.win.data() + (ofs - ldr.win_start);
    const size_t n = strnlen(s, ldr.win_start + ldr.win_len - ofs);
    const size_t keep = std::min<size_t>(n, OBJ_NAME_MAX);
    std::memcpy(ldr.name, s, keep);
    ldr.name[keep] = 0;
    return ldr.name;
}

// ---------------------------------------------------------------- chain slots

int chain_slots_take(u32 count) {
    free_slots();
    const u64 blocks = (u64{count} + SLOTS_PER_BLK - 1) / SLOTS_PER_BLK;
    if (blocks > static_cast<u64>(slot_block_cap())) return LOAD_FULL;
    for (u64 k = 0; k < blocks; ++k) {
        const u32 b = alloc_blk_clr();
        if (!b) return LOAD_FULL;
        ldr.slot_blk[ldr.slot_blk_max++] = b;
    }
    ldr.slot_count = count;
    return 0;
}

u8* xf_chain_getp(u32 pos) {
    if (pos >= ldr.slot_count) return nullptr;
    return blk_elem(ldr.slot_blk, ldr.slot_blk_max, pos, SLOTS_PER_BLK, 4);
}

u32 xf_chain_get(u32 pos) {
    const u8* p = xf_chain_getp(pos);
    return p ? get_le32(p) : 0;
}

void xf_chain_set(u32 pos, u32 chain) {
    if (u8* p = xf_chain_getp(pos)) put_le32(p, chain);
}

int chain_new(u32* n) {
    const u32 next = CHAIN_FIRST_DESC + chains.chain_count;
    if (inc_chain_count()) return LOAD_FULL;
    *n = next;
    return 0;
}

int chain_store(u32 n, const u8* desc, u32 len) {
    u8* slot = chain_getp(n);
    if (!slot || len == 0 || len > POOL_MAX_LEN) return LOAD_FULL;
    const u32 h = mix_put(len, desc);
    if (!h) return LOAD_FULL;
    put_le32(chain_getp(n), h);
    return 0;
}

int mcc_loc_sym(u16 kind, u32 type, u32 value, const char* name) {
    if (!name || !*name) return 0;
    const u32 h = mix_put_string(name);
    if (!h) return 1;
    l_symbol rec;
    rec.kind = kind;
    rec.type = type;
    rec.value = value;
    rec.name = h;
    return setlocal(rec);
}

// ---------------------------------------------------------------- obj_load

namespace {
bool ends_with_ci(const char* s, const char* tail) {
    const size_t n = std::strlen(s), t = std::strlen(tail);
    return n >= t && strcasecmp(s + n - t, tail) == 0;
}

// The COFF/ECOFF path once the handles are open.
int coff_path(int with_symbols) {
    locals.dwarf_flag = 0;
    if (int r = coff_file_header_read()) return r;
    const bool ecoff = settings.msc == MSC_XG;
    if (int r = ecoff ? exf_opt_header() : coff_opt_header_read()) return r;
    if (int r = coff_sections_load()) return r;
    if (!with_symbols) return LOAD_OK;
    const int r = ecoff ? exf_ecoff() : coff_symbols_read();
    sym_sort();
    return r;
}
}  // namespace

int obj_open_companion(char* name) {
    for (;;) {
        ldr.cur = {};
        const int r = open_six(name);
        if (r == 0) return 0;
        const size_t n = std::strlen(name);
        // Only a file that is not there at all has a companion to try.
        if (!ldr.elf_load_mode || n < 5 || r != LOAD_NO_FILE) return r;
        if (ends_with_ci(name, ".out")) {
            std::memcpy(name + n - 4, ".sgi", 5);
        } else if (ends_with_ci(name, ".sgi")) {
            name[n - 4] = 0;
        } else {
            return LOAD_NO_FILE;
        }
        settings.msc = MSC_XS;
    }
}

namespace {
int load_file(char* name, int with_symbols) {
    if (ldr.elf_load_mode) settings.msc = MSC_XG;
    const size_t len = std::strlen(name);
    if (len > 4 && ends_with_ci(name, ".out")) {
        char ext[5];
        std::memcpy(ext, name + len - 4, 5);
        std::memcpy(name + len - 4, ".dqz", 5);
        const host_fd h = h_open(name, 0);
        if (h != HOST_FD_FAIL) return sym_load_dqz(h);
        std::memcpy(name + len - 4, ext, 5);
    }
    if (int r = obj_open_companion(name)) return r;
    u8 magic[4] = {};
    if (read_xf_all(0, magic, 4)) return LOAD_ILLEGAL;
    lseek_xf(0, 0, 0);
    if (std::memcmp(magic + 1, "ELF", 3) == 0) {
        return elf_load(name, (with_symbols ? ELF_WITH_SYMBOLS : 0) | ELF_FILES_OPEN);
    }
    const int r = coff_path(with_symbols);
    if (r == LOAD_OK) {
        const int rec = ser_global("__start", SER_EVAL);
        if (rec > 0) reg_copy.gpr[REG_PC] = sym_record(static_cast<u32>(rec - 1)).value;
    }
    return r;
}
}  // namespace

int obj_load(char* name, int with_symbols) {
    obj_session session;
    try {
        return load_file(name, with_symbols);
    } catch (const CommandAbort&) {
        // An abandoned load leaves the store empty, as the load found it.
        obj_close_all();
        if (with_symbols) sym_clear_all();
        throw;
    }
}

void objload_defaults() {
    // Handles only: the blocks went with block memory's own reset.
    for (host_fd h : ldr.fd)
        if (h != HOST_FD_FAIL) h_close(h);
    ldr = {};
}
