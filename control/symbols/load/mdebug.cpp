// The MIPS symbolic debug information reader (.mdebug and ECOFF).
//
// Notes on behaviour chosen here:
// - Everything is checked before it is used: the symbolic header's tables
//   must lie in the .mdebug section (ELF) or in the file behind the header
//   (ECOFF), and every file descriptor's ranges inside the tables, before
//   anything enters the store; symbol names, auxiliary indexes, relative
//   file numbers and procedure descriptors are checked where they are read.
//   Anything out of range gives result 2, never a read outside a table.
// - Table offsets are absolute file offsets; a file's names lie at the
//   local string table + its string base + the string offset, and files
//   may share a string base.
// - Stabs carried in the symbol table (index with the 0x8F300 marker, the
//   "@stabs" symbol among them) are passed over.
// - An stBlock of class scText is a scope; of any other class (scInfo) it
//   starts a structure, union or enumeration definition.
// - module_end_adr is set back at the start of every file, as the
//   converter does, so that a direct load and a prepared symbol file of
//   the same program give the same line tables.
// - A file with procedure descriptors but no procedure symbol takes its
//   procedures' addresses from the file's own address.
// - Line bytes of a procedure run from its offset to the next higher
//   offset of the file's procedures (or the end of the file's line bytes),
//   so that procedures whose bytes are stored out of order decode right.
// - A relative index whose symbol lies beyond its file's symbols has no
//   chain slot: the type is int (0x82).
// - Array sizes are computed in 64 bits: an upper bound below -1 gives 0,
//   a size beyond 32 bits is clamped.
// - An array description with the escape (file 4095) takes five entries,
//   a plain one four.
// - A TIR with the continued bit goes on with the next TIR's qualifiers.
// - Block scope records are written when a record is entered inside the
//   block, so an empty block leaves none; a module record likewise.
// - Definitions nested in definitions are queued (at most
//   EXF_MAX_DEFERRED) and read after the outer one.
// - Every block of a procedure gets its scope record, however deep it
//   nests (up to the nesting the reader takes at all, MAX_NEST): a local
//   is listed only where its own block's range holds the PC, never in an
//   enclosing block's range.
#include "control/symbols/load/mdebug.h"
#include "control/core/cmdloop.h"
#include "control/core/settings.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/chains.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/objload.h"
#include "control/symbols/store.h"
#include "control/target/memaccess.h"
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

exf_state exf;

namespace {

// Symbol types.
constexpr u32 stGlobal = 1, stStatic = 2, stParam = 3, stLocal = 4, stProc = 6, stBlock = 7,
              stEnd = 8, stMember = 9, stTypedef = 10, stFile = 11, stStaticProc = 14, stStruct = 26,
              stUnion = 27, stEnum = 28, stIndirect = 34;
// Storage classes.
constexpr u32 scText = 1, scRegister = 4, scAbs = 5, scBits = 8;
// Type qualifiers.
constexpr u32 tqPtr = 1, tqProc = 2, tqArray = 3, tqFar = 4, tqMax = 8;

constexpr u32 INDEX_NIL = 0xFFFFF;
constexpr u32 RFD_ESCAPE = 0xFFF;
constexpr u32 STAB_MASK = 0xFFF00, STAB_CODE = 0x8F300;
constexpr u32 TIR_BITFIELD = 0x80000000, TIR_CONTINUED = 0x40000000;
constexpr size_t MAX_NEST = 1024;            // open files, procedures and blocks
constexpr size_t EXF_MAX_DEFERRED = 4096;    // definitions waiting to be read
constexpr u32 MAX_MEMBERS = 0xFFFF;

// Basic types below 29 to chains.
constexpr u32 basic_chain[29] = {0,    0x82, 0x80, 0x84, 0x81, 0x85, 0x82, 0x86, 0x82, 0x86,
                                 0x88, 0x89, 0,    0,    0,    0,    0,    0,    0x82, 0x82,
                                 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82};

struct hdrr {
    u16 magic = 0;
    u32 ilineMax = 0, cbLine = 0, cbLineOffset = 0, ipdMax = 0, cbPdOffset = 0, isymMax = 0, cbSymOffset = 0,
        iauxMax = 0, cbAuxOffset = 0, issMax = 0, cbSsOffset = 0, issExtMax = 0, cbSsExtOffset = 0, ifdMax = 0,
        cbFdOffset = 0, crfd = 0, cbRfdOffset = 0, iextMax = 0, cbExtOffset = 0;
};

struct fdr {
    u32 adr = 0, rss = 0, issBase = 0, cbSs = 0, isymBase = 0, csym = 0, ipdFirst = 0, cpd = 0, iauxBase = 0,
        caux = 0, rfdBase = 0, crfd = 0, cbLineOffset = 0, cbLine = 0;
};

struct symr {
    u32 iss = 0;
    u32 value = 0;
    u32 st = 0, sc = 0, index = 0;
};

symr decode_sym(const u8* p) {
    symr s;
    s.iss = swap_long(p);
    s.value = swap_long(p + 4);
    const u32 w = swap_long(p + 8);
    s.st = w >> 26;
    s.sc = (w >> 21) & 31;
    s.index = w & 0xFFFFF;
    return s;
}

bool is_stab(const symr& s) { return (s.index & STAB_MASK) == STAB_CODE; }

bool ends_with(const std::string& s, const char* tail) {
    const size_t t = std::strlen(tail);
    return s.size() >= t && s.compare(s.size() - t, t, tail) == 0;
}

// Reads count bytes at a file offset straight from the file through the
// cursor (which is set back to unpreloaded reading first).
int read_direct(int c, u32 ofs, u8* buf, u32 count) {
    ldr.cur[c] = {};
    if (u64{ofs} + count > ldr.file_size) return LOAD_ILLEGAL;
    lseek_xf(c, ofs, 0);
    return read_xf_all(c, buf, count);
}

// Gives a cursor's preloaded blocks back.
void cursor_release(int c) {
    obj_cursor& cu = ldr.cur[c];
    for (u32 s = cu.first_slot; s && s < cu.end_slot && s <= PRELOAD_SLOTS; ++s) {
        if (ldr.preload[s] && ldr.preload[s] != PRELOAD_FREED) blk_free(ldr.preload[s]);
        ldr.preload[s] = PRELOAD_FREED;
    }
    cu = {};
}

// Entries of a table read through a cursor, a window of them at a time.
class table_window {
public:
    void init(int cursor, u32 table_ofs, u32 esize, u32 count, u32 cap) {
        cursor_ = cursor;
        table_ofs_ = table_ofs;
        esize_ = esize;
        count_ = count;
        cap_ = cap;
        buf_.assign(static_cast<size_t>(cap) * esize, 0);
        first_ = n_ = 0;
    }
    // Entry i, or null when it is outside the table or reads short.
    const u8* get(u32 i) {
        if (i >= count_) return nullptr;
        if (i < first_ || i >= first_ + n_) {
            first_ = i;
            n_ = std::min(cap_, count_ - i);
            lseek_xf(cursor_, table_ofs_, i * esize_);
            if (read_xf_all(cursor_, buf_.data(), n_ * esize_)) {
                n_ = 0;
                return nullptr;
            }
        }
        return buf_.data() + static_cast<size_t>(i - first_) * esize_;
    }
    void forget() { first_ = n_ = 0; }

private:
    int cursor_ = 0;
    u32 table_ofs_ = 0, esize_ = 1, count_ = 0, cap_ = 1;
    u32 first_ = 0, n_ = 0;
    std::vector<u8> buf_;
};

// Cursors by table.
constexpr int C_FDR = 0, C_STR = CUR_STRINGS, C_PDR = 2, C_LINE = 3, C_AUX = 4, C_SYM = 5;

struct member {
    std::string name;
    u32 chain = 0;
    u32 value = 0;
    u32 sc = 0;
    u32 width = 0;
};

enum class open_kind { file, proc, block };
struct open_entry {
    open_kind kind = open_kind::file;
    u32 start = 0;                     // address (procedures and blocks)
    u32 rec = 0;                       // its scope record + 1, 0 none (yet)
    bool pending = false;              // a block scope to be written with its first record
    u32 fchain = 0;                    // a procedure's function descriptor
    u32 params = 0;
};

class mdebug_reader {
public:
    int run();

private:
    hdrr h_;
    std::vector<fdr> files_;
    std::vector<u32> bases_;           // per file: its first chain slot
    std::vector<u32> rfds_;
    u32 cur_ = 0;                      // the file being read
    table_window syms_, aux_, pdrs_, exts_;

    // The current file's reading.
    std::vector<open_entry> open_;
    bool module_pending_ = false;
    std::string module_name_;
    u32 module_rec_ = 0;               // + 1
    u32 module_start_ = EXF_NONE;
    u32 func_scope_ = 0;               // a procedure scope not yet closed, + 1
    std::deque<u32> deferred_;

    const fdr& file() const { return files_[cur_]; }
    int header();
    int file_table();
    int rfd_read();
    int exf_gsym();
    int exf_symtbl();
    int exf_lineno(const std::string& name);

    int sym(u32 i, symr* s);
    int name_of(const symr& s, std::string* out);
    int aux_get(u32 i, u32* w);
    int exf_cvtchain(u32 ai, u32* chain);
    int rndx_chain(u32* pos, u32* chain);
    int exf_chain_getp(u32 rfd, u32 index, u32* slot, bool* none);
    int new_desc(const u8* d, u32 len, u32* chain);
    int slot_chain(u32 slot, u32* chain);

    int exf_sym_GS(const std::string& name, u32 chain, u32 value, bool global, bool function);
    int give_global_type(const char* name, u32 value, u32 chain);
    int flush_pending();
    int add_local(u16 kind, u32 type, u32 value, const std::string& name);
    void close_func_scope();
    open_entry* innermost_proc();
    void put_local(u32 rec, const l_symbol& s);
    void module_start(u32 addr);

    int proc_symbol(const symr& s, const std::string& name);
    int end_symbol(const symr& s);
    int definition(u32 i, u32* next);
    int skip_definition(u32 i, u32* next);
};

// ---------------------------------------------------------------- tables

bool area_holds(u32 ofs, u64 bytes) {
    if (bytes == 0) return true;
    return ofs >= exf.area_lo && u64{ofs} + bytes <= exf.area_hi;
}

int mdebug_reader::header() {
    u8 b[HDRR_SIZE];
    if (!area_holds(exf.hdr_ofs, HDRR_SIZE)) return LOAD_ILLEGAL;
    if (read_direct(C_FDR, exf.hdr_ofs, b, HDRR_SIZE)) return LOAD_ILLEGAL;
    h_.magic = swap_short(b);
    u32 w[23];
    for (int k = 0; k < 23; ++k) w[k] = swap_long(b + 4 + 4 * k);
    h_.ilineMax = w[0];
    h_.cbLine = w[1];
    h_.cbLineOffset = w[2];
    h_.ipdMax = w[5];
    h_.cbPdOffset = w[6];
    h_.isymMax = w[7];
    h_.cbSymOffset = w[8];
    h_.iauxMax = w[11];
    h_.cbAuxOffset = w[12];
    h_.issMax = w[13];
    h_.cbSsOffset = w[14];
    h_.issExtMax = w[15];
    h_.cbSsExtOffset = w[16];
    h_.ifdMax = w[17];
    h_.cbFdOffset = w[18];
    h_.crfd = w[19];
    h_.cbRfdOffset = w[20];
    h_.iextMax = w[21];
    h_.cbExtOffset = w[22];
    if (h_.magic != MDEBUG_MAGIC) return LOAD_ILLEGAL;
    const struct {
        u32 ofs;
        u64 bytes;
    } tables[] = {
        {h_.cbLineOffset, h_.cbLine},
        {h_.cbPdOffset, u64{h_.ipdMax} * PDR_SIZE},
        {h_.cbSymOffset, u64{h_.isymMax} * SYMR_SIZE},
        {h_.cbAuxOffset, u64{h_.iauxMax} * 4},
        {h_.cbSsOffset, h_.issMax},
        {h_.cbSsExtOffset, h_.issExtMax},
        {h_.cbFdOffset, u64{h_.ifdMax} * FDR_SIZE},
        {h_.cbRfdOffset, u64{h_.crfd} * 4},
        {h_.cbExtOffset, u64{h_.iextMax} * EXTR_SIZE},
    };
    for (const auto& t : tables)
        if (!area_holds(t.ofs, t.bytes)) return LOAD_ILLEGAL;
    return 0;
}

// The file descriptors, checked against the tables; the file bases.
int mdebug_reader::file_table() {
    if (h_.ifdMax > EXF_MAX_FILES) return LOAD_FULL;
    if (int r = setup_mem(C_FDR, h_.cbFdOffset, h_.ifdMax * FDR_SIZE, 1)) return r;
    files_.resize(h_.ifdMax);
    bases_.resize(h_.ifdMax);
    u64 total = 0;
    u8 b[FDR_SIZE];
    for (u32 i = 0; i < h_.ifdMax; ++i) {
        lseek_xf(C_FDR, h_.cbFdOffset, i * FDR_SIZE);
        if (read_xf_all(C_FDR, b, FDR_SIZE)) return LOAD_ILLEGAL;
        fdr& f = files_[i];
        f.adr = swap_long(b);
        f.rss = swap_long(b + 4);
        f.issBase = swap_long(b + 8);
        f.cbSs = swap_long(b + 12);
        f.isymBase = swap_long(b + 16);
        f.csym = swap_long(b + 20);
        f.ipdFirst = swap_short(b + 40);
        const s16 cpd = static_cast<s16>(swap_short(b + 42));
        f.iauxBase = swap_long(b + 44);
        f.caux = swap_long(b + 48);
        f.rfdBase = swap_long(b + 52);
        f.crfd = swap_long(b + 56);
        f.cbLineOffset = swap_long(b + 64);
        f.cbLine = swap_long(b + 68);
        if (cpd < 0) return LOAD_ILLEGAL;
        f.cpd = static_cast<u32>(cpd);
        if (u64{f.issBase} + f.cbSs > h_.issMax) return LOAD_ILLEGAL;
        if (f.rss != EXF_NONE && f.rss >= f.cbSs) return LOAD_ILLEGAL;
        if (u64{f.isymBase} + f.csym > h_.isymMax) return LOAD_ILLEGAL;
        if (u64{f.ipdFirst} + f.cpd > h_.ipdMax) return LOAD_ILLEGAL;
        if (u64{f.iauxBase} + f.caux > h_.iauxMax) return LOAD_ILLEGAL;
        if (u64{f.rfdBase} + f.crfd > h_.crfd) return LOAD_ILLEGAL;
        if (u64{f.cbLineOffset} + f.cbLine > h_.cbLine) return LOAD_ILLEGAL;
        bases_[i] = static_cast<u32>(std::min<u64>(total, 0xFFFFFFFF));
        total += f.csym;
    }
    if (total > static_cast<u64>(MAX_SLOT_BLOCKS) * SLOTS_PER_BLK) return LOAD_FULL;
    return chain_slots_take(static_cast<u32>(total));
}

// The relative file descriptor table, read whole.
int mdebug_reader::rfd_read() {
    if (h_.crfd > EXF_MAX_RFDS) return LOAD_FULL;
    if (int r = setup_mem(C_AUX, h_.cbRfdOffset, h_.crfd * 4, 0)) return r;
    rfds_.resize(h_.crfd);
    u8 b[4 * 256];
    for (u32 i = 0; i < h_.crfd;) {
        const u32 n = std::min<u32>(256, h_.crfd - i);
        lseek_xf(C_AUX, h_.cbRfdOffset, i * 4);
        if (read_xf_all(C_AUX, b, n * 4)) return LOAD_ILLEGAL;
        for (u32 k = 0; k < n; ++k) rfds_[i + k] = swap_long(b + 4 * k);
        i += n;
    }
    cursor_release(C_AUX);
    return 0;
}

int mdebug_reader::sym(u32 i, symr* s) {
    const u8* p = syms_.get(file().isymBase + i);
    if (i >= file().csym || !p) return LOAD_ILLEGAL;
    *s = decode_sym(p);
    return 0;
}

// A local symbol's name (the string window stands at the file's strings).
int mdebug_reader::name_of(const symr& s, std::string* out) {
    if (s.iss == EXF_NONE) {
        out->clear();
        return 0;
    }
    if (s.iss >= file().cbSs) return LOAD_ILLEGAL;
    *out = Qj_get_name(s.iss);
    return 0;
}

// Auxiliary entry i of the current file.
int mdebug_reader::aux_get(u32 i, u32* w) {
    if (i >= file().caux) return LOAD_ILLEGAL;
    const u8* p = aux_.get(file().iauxBase + i);
    if (!p) return LOAD_ILLEGAL;
    *w = swap_long(p);
    return 0;
}

// ---------------------------------------------------------------- types

int mdebug_reader::new_desc(const u8* d, u32 len, u32* chain) {
    u32 n = 0;
    if (chain_new(&n) || chain_store(n, d, len)) return LOAD_FULL;
    *chain = n;
    return 0;
}

// The chain a slot holds, a new number when it holds none.
int mdebug_reader::slot_chain(u32 slot, u32* chain) {
    u32 c = xf_chain_get(slot);
    if (!c) {
        if (!xf_chain_getp(slot)) {
            *chain = BT_INT;
            return 0;
        }
        if (chain_new(&c)) return LOAD_FULL;
        xf_chain_set(slot, c);
    }
    *chain = c;
    return 0;
}

// The chain slot of symbol index of relative file rfd (0: the current file).
int mdebug_reader::exf_chain_getp(u32 rfd, u32 index, u32* slot, bool* none) {
    u32 ifd = cur_;
    if (rfd != 0) {
        if (rfd >= file().crfd) return LOAD_ILLEGAL;
        ifd = rfds_[file().rfdBase + rfd];
        if (ifd >= files_.size()) return LOAD_ILLEGAL;
    }
    *none = index >= files_[ifd].csym;
    *slot = *none ? 0 : bases_[ifd] + index;
    return 0;
}

// A relative index at *pos (with its escape) to the chain of the symbol it names.
int mdebug_reader::rndx_chain(u32* pos, u32* chain) {
    u32 w = 0;
    if (aux_get((*pos)++, &w)) return LOAD_ILLEGAL;
    u32 rfd = w >> 20;
    const u32 index = w & 0xFFFFF;
    if (rfd == RFD_ESCAPE && aux_get((*pos)++, &rfd)) return LOAD_ILLEGAL;
    if (index == 0 || index == INDEX_NIL) {
        *chain = BT_INT;
        return 0;
    }
    u32 slot = 0;
    bool none = false;
    if (int r = exf_chain_getp(rfd, index, &slot, &none)) return r;
    if (none) {
        *chain = BT_INT;
        return 0;
    }
    return slot_chain(slot, chain);
}

int mdebug_reader::exf_cvtchain(u32 ai, u32* chain) {
    *chain = 0;
    if (ai == INDEX_NIL) return 0;
    u32 tir = 0;
    if (aux_get(ai, &tir)) return LOAD_ILLEGAL;
    u32 pos = ai + 1;
    if (tir & TIR_BITFIELD) ++pos;     // the width
    const u32 bt = (tir >> 24) & 0x3F;
    u32 c = 0;
    if (bt >= 12 && bt <= 15) {
        if (int r = rndx_chain(&pos, &c)) return r;
    } else {
        c = bt < 29 ? basic_chain[bt] : BT_INT;
    }
    static constexpr int shifts[6] = {12, 8, 4, 0, 20, 16};
    for (;;) {
        for (int k = 0; k < 6; ++k) {
            const u32 tq = (tir >> shifts[k]) & 15;
            if (tq == 0 || tq == tqMax) break;
            u8 d[DERIVED_DESC_MAX];
            u32 len = 0;
            if (tq == tqPtr || tq == tqFar) {
                len = desc_pointer(d, c);
            } else if (tq == tqProc) {
                len = desc_function(d, c);
            } else if (tq == tqArray) {
                u32 ix = 0, low = 0, high = 0, width = 0;
                if (aux_get(pos++, &ix)) return LOAD_ILLEGAL;
                if ((ix >> 20) == RFD_ESCAPE) ++pos;
                if (aux_get(pos++, &low) || aux_get(pos++, &high) || aux_get(pos++, &width)) return LOAD_ILLEGAL;
                const s64 n = s64{static_cast<s32>(high)} + 1;
                const u64 bytes = n <= 0 ? 0 : u64{width / 8} * static_cast<u64>(n);
                len = desc_array(d, static_cast<u32>(std::min<u64>(bytes, 0xFFFFFFFF)), c);
            } else {
                continue;
            }
            if (int r = new_desc(d, len, &c)) return r;
        }
        if (!(tir & TIR_CONTINUED)) break;
        if (aux_get(pos++, &tir)) return LOAD_ILLEGAL;
    }
    *chain = c;
    return 0;
}

// ---------------------------------------------------------------- records

void mdebug_reader::put_local(u32 rec, const l_symbol& s) {
    if (u8* p = local_getp(rec)) lsym_encode(p, s);
}

// The module record and block scopes that wait for their first record.
int mdebug_reader::flush_pending() {
    if (module_pending_) {
        module_pending_ = false;
        const u32 h = mix_put_string(module_name_.c_str());
        if (!h) return LOAD_FULL;
        l_symbol m;
        m.kind = LK_MODULE;
        m.name = h;
        m.value = module_start_ == EXF_NONE ? 0 : module_start_;
        if (setlocal(m)) return LOAD_FULL;
        module_rec_ = locals.local_count;
    }
    for (open_entry& e : open_) {
        if (!e.pending) continue;
        l_symbol s;
        s.kind = LK_SCOPE;
        s.name = SCOPE_NAME;
        s.value = e.start;
        if (setlocal(s)) return LOAD_FULL;
        e.rec = locals.local_count;
        e.pending = false;
    }
    return 0;
}

int mdebug_reader::add_local(u16 kind, u32 type, u32 value, const std::string& name) {
    if (name.empty()) return 0;
    if (int r = flush_pending()) return r;
    return mcc_loc_sym(kind, type, value, name.c_str()) ? LOAD_FULL : 0;
}

void mdebug_reader::close_func_scope() {
    if (!func_scope_) return;
    l_symbol s = local_record(func_scope_ - 1);
    s.link = static_cast<u16>(std::min<u32>(locals.local_count, 0xFFFF));
    put_local(func_scope_ - 1, s);
    func_scope_ = 0;
}

open_entry* mdebug_reader::innermost_proc() {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        if (it->kind == open_kind::proc) return &*it;
    return nullptr;
}

void mdebug_reader::module_start(u32 addr) {
    if (!module_pending_ && !module_rec_) return;
    if (module_start_ == EXF_NONE || addr < module_start_) {
        module_start_ = addr;
        if (module_rec_) {
            l_symbol m = local_record(module_rec_ - 1);
            m.value = addr;
            put_local(module_rec_ - 1, m);
        }
        if (!store.csegadr) {
            store.csegadr = store.dsegadr = addr;
        } else if (addr < store.csegadr) {
            store.csegadr = addr;
        }
    }
}

int mdebug_reader::give_global_type(const char* name, u32 value, u32 chain) {
    const int rec = ser_global(name, SER_EVAL);
    if (rec <= 0) return 0;
    g_symbol g = sym_record(static_cast<u32>(rec - 1));
    if (g.value != value) return 0;
    g.type = chain;
    sym_record_put(static_cast<u32>(rec - 1), g);
    return 0;
}

// Enters a symbol as a global or a static.
int mdebug_reader::exf_sym_GS(const std::string& name, u32 chain, u32 value, bool global, bool function) {
    if (global) {
        if (name.empty()) return 0;
        const std::string g = "_" + name.substr(0, OBJ_NAME_MAX - 1);
        if (exf.phase == EXF_LOCALS && !sym_options.converter) return give_global_type(g.c_str(), value, chain);
        return symset(g.c_str(), value, chain) ? LOAD_FULL : 0;
    }
    if (!innermost_proc()) {
        if (name.size() > 6 && ends_with(name, "Thread")) {
            const std::string g = "_" + name.substr(0, OBJ_NAME_MAX - 1);
            int full = 0;
            if (!sym_options.converter && store.sym_sort_flg == SORT_AFTER_RESET) {
                sym_sort();
                full = sym_insert_sorted(g.c_str(), value, chain);
                store.sym_sort_flg = SORT_AFTER_RESET;
            } else {
                full = symset(g.c_str(), value, chain);
            }
            if (full) return LOAD_FULL;
        }
        if (func_scope_) {
            close_func_scope();
            if (!function) {
                if (int r = flush_pending()) return r;
                l_symbol e;
                e.kind = LK_END;
                if (setlocal(e)) return LOAD_FULL;
            }
        }
    }
    return add_local(LK_STATIC, chain, value, name);
}

// ---------------------------------------------------------------- externals

int mdebug_reader::exf_gsym() {
    exts_.init(C_SYM, h_.cbExtOffset, EXTR_SIZE, h_.iextMax, EXF_EXTERN_WINDOW);
    loop_pacer pace;
    for (u32 i = 0; i < h_.iextMax; ++i) {
        if (i && pace.stop(EXTR_SIZE)) abort_to_loop();
        const u8* p = exts_.get(i);
        if (!p) return LOAD_ILLEGAL;
        const u16 ifd = swap_short(p + 2);
        const symr s = decode_sym(p + 4);
        if (is_stab(s)) continue;
        if (s.iss >= h_.issExtMax) return LOAD_ILLEGAL;
        const std::string name = Qj_get_name(s.iss);
        u32 chain = 0;
        bool typed = false;
        if (ifd != 0xFFFF) {
            if (ifd >= files_.size()) return LOAD_ILLEGAL;
            if (s.st == stGlobal && s.sc != scAbs) {
                cur_ = ifd;
                typed = true;
                if (int r = exf_cvtchain(s.index, &chain)) return r;
            }
        }
        if (!typed && sym_options.converter) {
            const bool segment = (name.size() > 16 && ends_with(name, "SegmentDiskStart")) ||
                                 (name.size() > 15 && ends_with(name, "SegmentRomStart")) ||
                                 (name.size() > 14 && ends_with(name, "SegmentDiskEnd")) ||
                                 (name.size() > 13 && ends_with(name, "SegmentRomEnd"));
            if (!segment) continue;
        }
        if (int r = exf_sym_GS(name, chain, s.value, true, false)) return r;
    }
    return 0;
}

// ---------------------------------------------------------------- locals

int mdebug_reader::proc_symbol(const symr& s, const std::string& name) {
    if (open_.size() >= MAX_NEST) return LOAD_ILLEGAL;
    u32 ret = 0;
    if (s.index != INDEX_NIL)
        if (int r = exf_cvtchain(s.index + 1, &ret)) return r;
    u8 d[DERIVED_DESC_MAX];
    const u32 len = desc_function(d, ret);
    u32 fchain = 0;
    if (int r = new_desc(d, len, &fchain)) return r;
    if (int r = exf_sym_GS(name, fchain, s.value, s.st == stProc, true)) return r;
    if (exf.mdebug && exf.mod_start_offset == EXF_NONE) exf.mod_start_offset = s.value;
    module_start(s.value);
    if (int r = flush_pending()) return r;
    l_symbol sc;
    sc.kind = LK_SCOPE;
    sc.name = SCOPE_NAME;
    sc.value = s.value;
    if (setlocal(sc)) return LOAD_FULL;
    open_entry e;
    e.kind = open_kind::proc;
    e.start = s.value;
    e.rec = locals.local_count;
    e.fchain = fchain;
    open_.push_back(e);
    func_scope_ = 0;
    return 0;
}

int mdebug_reader::end_symbol(const symr& s) {
    if (open_.empty()) return 0;
    const open_entry e = open_.back();
    open_.pop_back();
    if (e.kind == open_kind::file) return 0;
    if (e.kind == open_kind::block) {
        if (e.rec) {
            const open_entry* p = innermost_proc();
            const u32 end = (p ? p->start : 0) + s.value;
            l_symbol r = local_record(e.rec - 1);
            r.size = end >= e.start ? end - e.start : 0;
            put_local(e.rec - 1, r);
        }
        return 0;
    }
    // A procedure.
    const u32 end = e.start + s.value;
    l_symbol r = local_record(e.rec - 1);
    r.size = end >= e.start ? end - e.start : 0;
    put_local(e.rec - 1, r);
    if (module_rec_) {
        l_symbol m = local_record(module_rec_ - 1);
        m.size = end >= m.value ? end - m.value : 0;
        put_local(module_rec_ - 1, m);
    }
    exf.module_end_adr = end;
    if (end > store.dsegadr) store.dsegadr = end;
    const u32 h = chain_handle(e.fchain);
    u32 off = 0, len = 0;
    if (h && mix_entry(h, &off, &len) && len >= FUNC_DESC_SIZE) {
        u8* p = mix_getp(h);
        if (p[off] == DT_FUNCTION) p[off + FUNC_PARAM_COUNT] = static_cast<u8>(std::min<u32>(e.params, 255));
    }
    if (!innermost_proc()) func_scope_ = e.rec;
    return 0;
}

bool starts_definition(const symr& s) {
    return s.st == stStruct || s.st == stUnion || s.st == stEnum || (s.st == stBlock && s.sc != scText);
}

// The symbol after the end of the definition (or block) that starts at i.
int mdebug_reader::skip_definition(u32 i, u32* next) {
    u32 depth = 0;
    for (u32 k = i; k < file().csym; ++k) {
        symr s;
        if (int r = sym(k, &s)) return r;
        if (is_stab(s)) continue;
        if (s.st == stBlock || s.st == stStruct || s.st == stUnion || s.st == stEnum) ++depth;
        if (s.st == stEnd && depth && --depth == 0) {
            *next = k + 1;
            return 0;
        }
    }
    *next = file().csym;
    return 0;
}

// A structure, union or enumeration definition starting at symbol i; its
// descriptor goes under the slot of that symbol.
int mdebug_reader::definition(u32 i, u32* next) {
    symr t;
    if (int r = sym(i, &t)) return r;
    std::string tag;
    if (int r = name_of(t, &tag)) return r;
    u32 chain = 0;
    if (int r = slot_chain(bases_[cur_] + i, &chain)) return r;
    std::vector<member> members;
    u32 k = i + 1;
    for (; k < file().csym;) {
        symr m;
        if (int r = sym(k, &m)) return r;
        if (is_stab(m)) {
            ++k;
            continue;
        }
        if (starts_definition(m) || m.st == stBlock) {
            if (starts_definition(m)) {
                if (deferred_.size() >= EXF_MAX_DEFERRED) return LOAD_ILLEGAL;
                deferred_.push_back(k);
            }
            if (int r = skip_definition(k, &k)) return r;
            continue;
        }
        ++k;
        if (m.st == stEnd) break;
        if (m.st == stIndirect && exf.mdebug) {
            u32 c = 0;
            u8 d[5] = {DT_ALIAS};
            put_le32(d + 1, BT_UINT);
            if (int r = slot_chain(bases_[cur_] + k - 1, &c)) return r;
            if (c >= CHAIN_FIRST_DESC && chain_store(c, d, sizeof d)) return LOAD_FULL;
            continue;
        }
        if (m.st != stMember) continue;
        if (members.size() >= MAX_MEMBERS) return LOAD_ILLEGAL;
        member mb;
        if (int r = name_of(m, &mb.name)) return r;
        mb.value = m.value;
        mb.sc = m.sc;
        if (int r = exf_cvtchain(m.index, &mb.chain)) return r;
        if (m.sc == scBits && m.index != INDEX_NIL) {
            u32 tir = 0;
            if (aux_get(m.index, &tir) || aux_get(m.index + 1, &mb.width)) return LOAD_ILLEGAL;
        }
        members.push_back(std::move(mb));
    }
    *next = k;
    bool is_enum = t.st == stEnum;
    if (t.st == stBlock) is_enum = !members.empty() && members.front().chain == 0;
    std::vector<u8> d;
    u8 tmp[8 + 256];
    auto put = [&](const u8* p, int n) { d.insert(d.end(), p, p + n); };
    if (is_enum) {
        d.push_back(DT_ENUM);
        put(tmp, setname(tmp, tag.c_str()));
        for (const member& m : members) {
            put(tmp, setname(tmp, m.name.c_str()));
            put(tmp, setdata(tmp, m.value));
        }
    } else {
        d.push_back(DT_STRUCT);
        put(tmp, setlen(tmp, t.value));
        d.push_back(DE_SIZE16);
        const u16 count = static_cast<u16>(members.size());
        d.push_back(static_cast<u8>(count & 0xFF));
        d.push_back(static_cast<u8>(count >> 8));
        put(tmp, setname(tmp, tag.c_str()));
        for (const member& m : members) {
            d.push_back(DT_ALIAS);
            put_le32(tmp, m.chain ? m.chain : BT_INT);
            put(tmp, 4);
        }
        for (const member& m : members) {
            put(tmp, setname(tmp, m.name.c_str()));
            if (m.sc == scBits) {
                const u32 width = std::min<u32>(m.width, 32);
                const u32 bit = m.value % 32;
                d.push_back(DT_BITFIELD);
                if (m.value > 31) {
                    d.push_back(DE_NUM32);
                    put_le32(tmp, m.value / 32 * 4);
                    put(tmp, 4);
                }
                d.push_back(static_cast<u8>(width));
                d.push_back(static_cast<u8>(bit + width <= 32 ? 32 - bit - width : 0));
            } else {
                put(tmp, setdata(tmp, m.value / 8));
            }
        }
    }
    if (d.size() > POOL_MAX_LEN) return LOAD_FULL;
    if (chain < CHAIN_FIRST_DESC) return 0;   // the symbol has no slot
    return chain_store(chain, d.data(), static_cast<u32>(d.size()));
}

int mdebug_reader::exf_symtbl() {
    open_.clear();
    deferred_.clear();
    module_pending_ = false;
    module_rec_ = 0;
    module_start_ = EXF_NONE;
    func_scope_ = 0;
    syms_.forget();
    aux_.forget();
    loop_pacer pace;
    for (u32 i = 0; i < file().csym;) {
        if (i && pace.stop(SYMR_SIZE)) abort_to_loop();
        symr s;
        if (int r = sym(i, &s)) return r;
        if (is_stab(s)) {
            ++i;
            continue;
        }
        std::string name;
        if (int r = name_of(s, &name)) return r;
        int r = 0;
        switch (s.st) {
        case stGlobal:
        case stStatic: {
            if (s.sc == scAbs) break;
            u32 chain = 0;
            if ((r = exf_cvtchain(s.index, &chain))) break;
            r = exf_sym_GS(name, chain, s.value, s.st == stGlobal, false);
            break;
        }
        case stParam:
        case stLocal: {
            open_entry* p = innermost_proc();
            if (s.st == stParam && p) ++p->params;
            if (!p) break;
            u32 chain = 0;
            if ((r = exf_cvtchain(s.index, &chain)) || !chain) break;
            r = add_local(s.sc == scRegister ? LK_REGISTER : LK_FRAME, chain, s.value, name);
            break;
        }
        case stProc:
        case stStaticProc:
            r = proc_symbol(s, name);
            break;
        case stBlock:
            if (s.sc == scText) {
                if (open_.size() >= MAX_NEST) {
                    r = LOAD_ILLEGAL;
                    break;
                }
                open_entry e;
                e.kind = open_kind::block;
                if (const open_entry* p = innermost_proc()) {
                    e.start = p->start + s.value;
                    e.pending = true;
                }
                open_.push_back(e);
                break;
            }
            [[fallthrough]];
        case stStruct:
        case stUnion:
        case stEnum: {
            u32 next = i + 1;
            if ((r = definition(i, &next))) return r;
            while (!deferred_.empty()) {
                const u32 k = deferred_.front();
                deferred_.pop_front();
                u32 after = 0;
                if ((r = definition(k, &after))) return r;
            }
            i = next;
            continue;
        }
        case stEnd:
            r = end_symbol(s);
            break;
        case stTypedef: {
            u32 chain = 0, c = 0;
            if ((r = exf_cvtchain(s.index, &chain))) break;
            if ((r = slot_chain(bases_[cur_] + i, &c))) break;
            u8 d[5] = {DT_ALIAS};
            put_le32(d + 1, chain ? chain : BT_INT);
            if (c >= CHAIN_FIRST_DESC && chain_store(c, d, sizeof d)) r = LOAD_FULL;
            break;
        }
        case stFile:
            if (open_.size() >= MAX_NEST) {
                r = LOAD_ILLEGAL;
                break;
            }
            open_.push_back({});
            if (!module_rec_ && !module_pending_) {
                module_pending_ = true;
                module_name_ = name;
            }
            break;
        case stIndirect:
            if (exf.mdebug) {
                u32 c = 0;
                if ((r = slot_chain(bases_[cur_] + i, &c))) break;
                u8 d[5] = {DT_ALIAS};
                put_le32(d + 1, BT_UINT);
                if (c >= CHAIN_FIRST_DESC && chain_store(c, d, sizeof d)) r = LOAD_FULL;
            }
            break;
        default:
            break;
        }
        if (r) return r;
        ++i;
    }
    close_func_scope();
    return 0;
}

// ---------------------------------------------------------------- lines

int mdebug_reader::exf_lineno(const std::string& name) {
    const fdr& f = file();
    if (!f.cpd) return 0;
    pdrs_.init(C_PDR, h_.cbPdOffset, PDR_SIZE, h_.ipdMax, EXF_PDR_WINDOW);
    const u8* p0 = pdrs_.get(f.ipdFirst);
    if (!p0) return LOAD_ILLEGAL;
    if (static_cast<s32>(swap_long(p0 + 40)) == -1) return 0;
    u32 base = f.adr;
    if (exf.mdebug && exf.mod_start_offset != EXF_NONE) base = exf.mod_start_offset;
    if (srcfname(name.c_str())) return LOAD_FULL;
    lines.smode = 2;
    u32 last_line = 0;
    std::vector<u8> win(EXF_LINE_WINDOW);
    const u32 line_base = h_.cbLineOffset + f.cbLineOffset;
    // Each procedure's bytes end where the next procedure's (by offset) begin.
    std::vector<u32> starts(f.cpd);
    for (u32 k = 0; k < f.cpd; ++k) {
        const u8* p = pdrs_.get(f.ipdFirst + k);
        if (!p) return LOAD_ILLEGAL;
        starts[k] = swap_long(p + 48);
        if (starts[k] > f.cbLine) return LOAD_ILLEGAL;
    }
    std::vector<u32> sorted = starts;
    std::sort(sorted.begin(), sorted.end());
    for (u32 k = 0; k < f.cpd; ++k) {
        const u8* p = pdrs_.get(f.ipdFirst + k);
        if (!p) return LOAD_ILLEGAL;
        const u32 adr = swap_long(p) + base;
        const s32 ln_low = static_cast<s32>(swap_long(p + 40));
        const s32 ln_high = static_cast<s32>(swap_long(p + 44));
        const u32 from = starts[k];
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), from);
        const u32 to = next == sorted.end() ? f.cbLine : *next;
        if (ln_low == -1) continue;
        const bool last = k + 1 == f.cpd;
        if (adr < exf.module_end_adr) {
            if (setnum(static_cast<u32>(ln_low), adr)) return LOAD_FULL;
            last_line = static_cast<u32>(ln_low);
        }
        s64 line = ln_low;
        u32 addr = adr, at_addr = adr;
        bool cut = false;
        // The bytes [from, to) through a window; an escape may straddle it.
        u32 pos = from, wfirst = 0, wn = 0;
        auto byte = [&](u32 i, int* out) {
            if (i >= to) return false;
            if (i < wfirst || i >= wfirst + wn) {
                wfirst = i;
                wn = std::min<u32>(EXF_LINE_WINDOW, to - i);
                lseek_xf(C_LINE, line_base, i);
                if (read_xf_all(C_LINE, win.data(), wn)) {
                    wn = 0;
                    return false;
                }
            }
            *out = win[i - wfirst];
            return true;
        };
        int b = 0;
        while (pos < to && byte(pos, &b)) {
            ++pos;
            s32 delta = static_cast<s8>(b) >> 4;
            const u32 count = (static_cast<u32>(b) & 15) + 1;
            if (delta == -8) {
                int hi = 0, lo = 0;
                if (!byte(pos, &hi) || !byte(pos + 1, &lo)) break;
                pos += 2;
                delta = static_cast<s16>(static_cast<u16>(hi << 8 | lo));
            }
            if (last && addr >= exf.module_end_adr) {
                cut = true;
                break;
            }
            line += delta;
            if (line > 0 && line <= MAX_LINE_NUMBER) {
                if (setnum(static_cast<u32>(line), addr)) return LOAD_FULL;
                last_line = static_cast<u32>(line);
            }
            at_addr = addr;
            addr += count * 4;
        }
        if (!(last && cut) && ln_high != -1 && ln_high > 0 && ln_high <= static_cast<s32>(MAX_LINE_NUMBER)) {
            if (setnum(static_cast<u32>(ln_high), at_addr)) return LOAD_FULL;
            last_line = std::max(last_line, static_cast<u32>(ln_high));
        }
    }
    return setfpoint(last_line / 10) ? LOAD_FULL : 0;
}

// ---------------------------------------------------------------- driver

int mdebug_reader::run() {
    if (!exf.have_hdr) return LOAD_NO_DEBUG;
    exf.phase = EXF_EXTERNALS;
    store.last_value = 0;
    if (int r = header()) return r;
    if (int r = file_table()) return r;
    if (int r = rfd_read()) return r;
    chain_start_loading();
    // The auxiliary entries stay for the whole reading.
    if (int r = setup_mem(C_AUX, h_.cbAuxOffset, h_.iauxMax * 4, 0)) return r;
    aux_.init(C_AUX, h_.cbAuxOffset, 4, h_.iauxMax, EXF_AUX_WINDOW);
    // Externals.
    if (int r = setup_mem(C_STR, h_.cbSsExtOffset, h_.issExtMax, 0)) return r;
    str_window_at(h_.cbSsExtOffset, h_.issExtMax);
    if (int r = setup_mem(C_SYM, h_.cbExtOffset, h_.iextMax * EXTR_SIZE, 0)) return r;
    if (int r = exf_gsym()) return r;
    cursor_release(C_STR);
    cursor_release(C_SYM);
    // Local symbols, procedures and lines, file by file.
    if (int r = setup_mem(C_STR, h_.cbSsOffset, h_.issMax, 0)) return r;
    if (int r = setup_mem(C_PDR, h_.cbPdOffset, h_.ipdMax * PDR_SIZE, 1)) return r;
    if (int r = setup_mem(C_LINE, h_.cbLineOffset, h_.cbLine, 1)) return r;
    if (int r = setup_mem(C_SYM, h_.cbSymOffset, h_.isymMax * SYMR_SIZE, 1)) return r;
    syms_.init(C_SYM, h_.cbSymOffset, SYMR_SIZE, h_.isymMax, EXF_LOCAL_WINDOW);
    exf.phase = EXF_LOCALS;
    u32 mark_sym = 0, mark_pd = 0, mark_line = 0;
    for (u32 i = 0; i < files_.size(); ++i) {
        cur_ = i;
        const fdr& f = files_[i];
        // Blocks wholly behind a file that starts further on are given back.
        if (f.isymBase >= mark_sym) {
            mark_sym = f.isymBase;
            lseek_xf(C_SYM, h_.cbSymOffset + mark_sym * SYMR_SIZE, 0);
            syms_.forget();
        }
        if (f.cpd && f.ipdFirst >= mark_pd) {
            mark_pd = f.ipdFirst;
            lseek_xf(C_PDR, h_.cbPdOffset + mark_pd * PDR_SIZE, 0);
        }
        if (f.cbLine && f.cbLineOffset >= mark_line) {
            mark_line = f.cbLineOffset;
            lseek_xf(C_LINE, h_.cbLineOffset + mark_line, 0);
        }
        str_window_at(h_.cbSsOffset + f.issBase, f.cbSs);
        const std::string name = f.rss == EXF_NONE ? std::string() : std::string(Qj_get_name(f.rss));
        exf.mod_start_offset = EXF_NONE;
        exf.module_end_adr = EXF_NONE;
        if (int r = exf_symtbl()) return r;
        if (int r = exf_lineno(name)) return r;
    }
    return LOAD_OK;
}

}  // namespace

// ---------------------------------------------------------------- entries

namespace {
// The .mdebug section of an ELF file: 0 with its range, LOAD_NO_DEBUG
// without one, LOAD_ILLEGAL for headers outside the file.
int elf_mdebug_section(u32* ofs, u32* size) {
    u8 e[52];
    if (read_direct(0, 0, e, sizeof e)) return LOAD_ILLEGAL;
    if (e[4] != 1) return LOAD_ILLEGAL;   // ELF32 only
    const u32 shoff = swap_long(e + 32);
    const u16 shentsize = swap_short(e + 46), shnum = swap_short(e + 48), shstrndx = swap_short(e + 50);
    if (!shoff || !shnum) return LOAD_NO_DEBUG;
    if (shentsize != 40 || shstrndx >= shnum || u64{shoff} + u64{shnum} * 40 > ldr.file_size) return LOAD_ILLEGAL;
    u8 s[40];
    if (read_direct(0, shoff + shstrndx * 40u, s, sizeof s)) return LOAD_ILLEGAL;
    const u32 str_ofs = swap_long(s + 16), str_size = swap_long(s + 20);
    if (u64{str_ofs} + str_size > ldr.file_size) return LOAD_ILLEGAL;
    for (u32 i = 0; i < shnum; ++i) {
        if (read_direct(0, shoff + i * 40, s, sizeof s)) return LOAD_ILLEGAL;
        const u32 name = swap_long(s);
        char n[8] = {};
        if (name >= str_size) continue;
        const u32 len = std::min<u32>(sizeof n, str_size - name);
        if (read_direct(0, str_ofs + name, reinterpret_cast<u8*>(n), len)) return LOAD_ILLEGAL;
        if (len == sizeof n && std::memcmp(n, ".mdebug", 8) == 0) {
            *ofs = swap_long(s + 16);
            *size = swap_long(s + 20);
            if (u64{*ofs} + *size > ldr.file_size) return LOAD_ILLEGAL;
            return 0;
        }
    }
    return LOAD_NO_DEBUG;
}
}  // namespace

int exf_opt_header() {
    // A header that is not there is no debug information; one that lies
    // past the file is illegal; one that is malformed spoils the symbols
    // (exf_ecoff says so), not the code.
    exf.have_hdr = 0;
    exf.hdr_ofs = exf.area_lo = exf.area_hi = 0;
    u8 magic[4] = {};
    if (read_direct(0, 0, magic, sizeof magic)) return LOAD_ILLEGAL;
    if (std::memcmp(magic, "\x7F" "ELF", 4) == 0) {
        exf.mdebug = 1;
        u32 ofs = 0, size = 0;
        const int r = elf_mdebug_section(&ofs, &size);
        ldr.cur[0] = {};
        if (r == LOAD_NO_DEBUG) return 0;
        if (r == 0) {
            exf.hdr_ofs = exf.area_lo = ofs;
            exf.area_hi = ofs + size;
        }
    } else {
        exf.mdebug = 0;
        ldr.cur[0] = {};
        if (!ldr.hdr.symptr) return 0;
        exf.hdr_ofs = exf.area_lo = ldr.hdr.symptr;
        exf.area_hi = ldr.file_size;
    }
    exf.have_hdr = 1;
    // A header that cannot be read at all is an illegal file.
    if (exf.area_hi && u64{exf.hdr_ofs} + HDRR_SIZE > exf.area_hi) return LOAD_ILLEGAL;
    return 0;
}

int exf_ecoff() {
    locals.dwarf_flag = 0;
    mdebug_reader reader;
    const int r = reader.run();
    exf.phase = 0;
    return r;
}

void mdebug_defaults() { exf = {}; }
