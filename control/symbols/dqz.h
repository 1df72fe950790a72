// The prepared symbol file (.dqz): a whole symbol store, its counters
// first and then its blocks exactly as they lie in memory. The converter
// writes it with dqz_write, the load reads it back with sym_load_dqz, and
// both go through the one header record and the one check below.
//
// File layout, with no gaps: the 256-byte header (dqz_header, little-
// endian, bytes 76 to 255 zero), the 256-byte name of the program's first
// source file (NUL-terminated, the rest zero), then whole 16 KB blocks:
// the global records, the sorted index, one hash block (zeros when there
// are no globals), the line blocks, the chain blocks, the local blocks and
// pool blocks 2 onward (pool blocks 0 and 1 are the control program's own
// and never in the file).
#pragma once
#include "control/core/qztypes.h"
#include "control/core/settings.h"
#include "control/symbols/store.h"
#include <functional>

constexpr u32 DQZ_HEADER_SIZE = 256;
constexpr u32 DQZ_NAME_SIZE = 256;
constexpr u32 DQZ_FIELDS_END = 76;     // header bytes from here on are 0
constexpr u32 DQZ_POOL_FIRST = 2;      // the first pool block in the file

// Results of the reader and the check.
constexpr int DQZ_OK = 0;
constexpr int DQZ_ILLEGAL = 2;         // illegal or short file
constexpr int DQZ_FULL = 3;            // tables full

// The per-block counts that the header repeats: a file with others is illegal.
constexpr u16 DQZ_SYM_ONE_BLK_CT = 682;
constexpr u16 DQZ_LNO1_ONE_BLK_CT = 512;    // line points
constexpr u16 DQZ_LNO2_ONE_BLK_CT = 2048;   // line entries
constexpr u16 DQZ_LNO3_ONE_BLK_CT = 4096;   // seek slots
constexpr u16 DQZ_CHAIN_ONE_BLK_CT = 4096;
constexpr u16 DQZ_LOCAL_ONE_BLK_CT = 819;

// Debug-information modes a header may name (0 is read as .mdebug): the
// values are settings.msc's.
constexpr u16 DQZ_MSC_DEFAULT = 0;
constexpr u16 DQZ_MSC_DWARF = MSC_XG;
constexpr u16 DQZ_MSC_MDEBUG = MSC_XS;
constexpr u16 DQZ_SMODE_MAX = 2;       // the code window's modes 0 to 2

namespace dqz_off {
constexpr int MAXVAL = 0;              // u32
constexpr int MINVAL = 4;              // u32
constexpr int SYM_OFS = 8;
constexpr int SYM_BLK_MAX = 10;
constexpr int SYM_ONE_BLK_CT = 12;
constexpr int SYM_COUNT = 14;
constexpr int SYM_POINT_NO = 16;
constexpr int GSYM_BLK_MAX = 18;
constexpr int LNO_OFS = 20;
constexpr int LNO_BLK_MAX = 22;
constexpr int LNO1_ONE_BLK_CT = 24;
constexpr int LNO2_ONE_BLK_CT = 26;
constexpr int LNO3_ONE_BLK_CT = 28;
constexpr int LNO_POINT_NO = 30;
constexpr int LNO_POINT_CHAIN = 32;
constexpr int SEEK_POINT_NO = 34;
constexpr int CHAIN_OFFS = 36;
constexpr int CHAIN_BLK_MAX = 38;
constexpr int CHAIN_ONE_BLK_CT = 40;
constexpr int CHAIN_COUNT = 42;        // u32, unaligned
constexpr int LOCAL_OFS = 46;
constexpr int LOCAL_BLK_MAX = 48;
constexpr int LOCAL_ONE_BLK_CT = 50;
constexpr int LOCAL_COUNT = 52;
constexpr int LOCAL_CHAIN_MODULE = 54;
constexpr int LOCAL_CHAIN_SCOPE = 56;
constexpr int MIX_OFS = 58;
constexpr int MIX_BLK_MAX = 60;
constexpr int WF_NO = 62;
constexpr int SMODE = 64;
constexpr int CSEGADR = 66;            // u32, unaligned
constexpr int DSEGADR = 70;            // u32, unaligned
constexpr int MSC = 74;
}  // namespace dqz_off

struct dqz_header {
    u32 maxval = 0, minval = 0;
    u16 sym_ofs = 0, sym_blk_max = 0, sym_one_blk_ct = DQZ_SYM_ONE_BLK_CT, sym_count = 0, sym_point_no = 0;
    u16 gsym_blk_max = 0;
    u16 lno_ofs = 0, lno_blk_max = 0;
    u16 lno1_one_blk_ct = DQZ_LNO1_ONE_BLK_CT, lno2_one_blk_ct = DQZ_LNO2_ONE_BLK_CT,
        lno3_one_blk_ct = DQZ_LNO3_ONE_BLK_CT;
    u16 lno_point_no = 0, lno_point_chain = 0xFFFF, seek_point_no = 0;
    u16 chain_offs = 0, chain_blk_max = 0, chain_one_blk_ct = DQZ_CHAIN_ONE_BLK_CT;
    u32 chain_count = 0;
    u16 local_ofs = 0, local_blk_max = 0, local_one_blk_ct = DQZ_LOCAL_ONE_BLK_CT, local_count = 0;
    u16 local_chain_module = 0, local_chain_scope = 0;
    u16 mix_ofs = 0, mix_blk_max = 0;
    u16 wf_no = 0, smode = 0;
    u32 csegadr = 0, dsegadr = 0;
    u16 msc = 0;
    bool operator==(const dqz_header&) const = default;
};

dqz_header dqz_header_decode(const u8* p);
void dqz_header_encode(u8* p, const dqz_header& h);   // all 256 bytes
dqz_header dqz_header_of_store();      // the counters of the store as it stands

// Blocks that follow the header and the name, and the whole file's size.
u32 dqz_block_count(const dqz_header& h);
u64 dqz_file_size(const dqz_header& h);

// The header against the layout and the store's table sizes: DQZ_OK,
// DQZ_ILLEGAL (a per-block count that is not the layout's, a counter,
// offset or point outside what the blocks hold, an unknown mode) or
// DQZ_FULL (more blocks of a table than the store takes).
int dqz_check(const dqz_header& h, const StoreConfig& limits);

// The next name opens a new pool block. A store that is to be written
// calls it after its reset, so that its names lie in pool block 2 onward
// (the file has no room for the reserved blocks 0 and 1); the reader
// calls it for a file whose pool holds only the reserved blocks.
void dqz_pool_start();

// Writes the store as it stands, piece by piece through put (false: the
// write failed); the header's msc is settings.msc (the converter's 4 or
// 5). 0 written, 1 a piece was refused, 2 nothing written: a name lies in
// a reserved pool block and would be lost.
using dqz_sink = std::function<bool(const u8* data, u32 n)>;
constexpr int DQZ_WRITE_FAILED = 1;
constexpr int DQZ_NAMES_RESERVED = 2;
int dqz_write(const dqz_sink& put);

// Reads an open symbol file into the store, which the caller has just
// reset; the file is closed on every outcome. DQZ_OK, DQZ_ILLEGAL or
// DQZ_FULL. On a failure (and when the command is abandoned on the way)
// the store is left as the reset left it: no counter names a block that
// was not read, and the blocks taken are given back.
int sym_load_dqz(host_fd h);
