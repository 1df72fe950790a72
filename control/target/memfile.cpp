// Memory files: RD loads a workstation file into target memory, WR saves a
// range of it, as raw bytes or as Motorola S-records.
//
// S-records are checked whole before anything is written: a record's
// bytes must all be hexadecimal digits and its checksum must hold. WR
// writes exactly the bytes of the range (the last record is as short as
// the data), so that reading the file back never writes past the range.
//
// Nothing that did not move is reported as moved: a target write that
// fails (outside the memory map) ends RD with a failure message; WR refuses
// a range that leaves the memory map before it creates the file, and a
// read that fails on the way ends it with a failure message and removes
// the partial file. Both test Esc and the break keys between blocks; a
// stopped WR removes its file as well.
#include "control/target/memfile.h"

#include <algorithm>
#include <cstring>

#include "control/core/cmdloop.h"
#include "control/core/console.h"
#include "control/core/format.h"
#include "control/core/link/hostio.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/ui/screen.h"
#include "control/core/settings.h"
#include "control/target/memaccess.h"
#include "control/target/target.h"
#include "control/core/ui/srcfile.h"

memfile_state mfile;

namespace {

constexpr s32 LONG_READ = 32768;
struct memfile_private {
    u8 long_buf[LONG_READ] = {};       // the data of one long read
    int out_len = 0;                   // S-record output held in out_buf
};
memfile_private own;
constexpr int SREC_DATA = 32;          // data bytes of a written record
constexpr int SREC_CHUNK = 1024;       // target bytes read at a time by srec_write

// Closes the file when the command is abandoned on the way.
struct file_guard {
    host_fd fd;
    ~file_guard() {
        if (fd != HOST_FD_FAIL && fd != 0) h_close(fd);
    }
};

// Closes the file that WR writes and removes it unless it was completed.
struct wr_file_guard {
    host_fd fd;
    const char* name;
    bool complete;
    ~wr_file_guard() {
        h_close(fd);
        if (!complete) h_unlink(name);
    }
};

// ------------------------------------------------------------ S-record input

int srec_getc() {
    if (mfile.left == 0) {
        // Between two reads of the file (not before the first).
        if (mfile.pos != 0 && long_loop_stop()) {
            mfile.err = MF_STOPPED;
            return 0;
        }
        int n = h_read(mfile.fd, con.file_buf, FILE_BUF_SIZE);
        if (n <= 0) {
            mfile.err = MF_FILE_END;
            return 0;
        }
        mfile.pos = 0;
        mfile.left = n;
    }
    mfile.left--;
    return static_cast<u8>(con.file_buf[mfile.pos++]);
}

int hex_digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two hex digits, high first, added to the checksum. Sets the error flag
// on a non-hex character or the end of the file.
u8 srec_get_byte() {
    int hi = hex_digit_value(srec_getc());
    if (mfile.err) return 0;
    int lo = hex_digit_value(srec_getc());
    if (mfile.err) return 0;
    if (hi < 0 || lo < 0) {
        mfile.err = MF_BAD_RECORD;
        return 0;
    }
    u8 b = static_cast<u8>(hi << 4 | lo);
    mfile.sum = static_cast<u16>(mfile.sum + b);
    return b;
}

// The record address of n bytes, high byte first.
u32 srec_addr(int n) {
    u32 a = 0;
    for (int i = 0; i < n && !mfile.err; ++i) a = a << 8 | srec_get_byte();
    return a;
}
u32 srec_addr16() { return srec_addr(2); }
u32 srec_addr24() { return srec_addr(3); }
u32 srec_addr32() { return srec_addr(4); }

// ------------------------------------------------------------ S-record output

u8* out_buf = reinterpret_cast<u8*>(con.file_buf);

void srec_flush() {
    if (own.out_len == 0) return;
    if (h_write(mfile.fd, out_buf, own.out_len) != own.out_len) mfile.err = MF_WRITE_FAILED;
    own.out_len = 0;
}

void srec_putc(int c) {
    if (own.out_len == FILE_BUF_SIZE) srec_flush();
    out_buf[own.out_len++] = static_cast<u8>(c);
}

void srec_puts(const char* s) {
    while (*s) srec_putc(*s++);
}

void srec_put_byte(u8 b) {
    static const char digits[] = "0123456789ABCDEF";
    srec_putc(digits[b >> 4]);
    srec_putc(digits[b & 15]);
    mfile.sum = static_cast<u16>(mfile.sum + b);
}

void srec_put_addr32(u32 a) {
    for (int s = 24; s >= 0; s -= 8) srec_put_byte(static_cast<u8>(a >> s));
}

// One S3 record of n data bytes.
void srec_record(u32 addr, const u8* data, int n) {
    mfile.sum = 0;
    srec_puts("S3");
    srec_put_byte(static_cast<u8>(n + 5));
    srec_put_addr32(addr);
    for (int i = 0; i < n; ++i) srec_put_byte(data[i]);
    srec_put_byte(static_cast<u8>(~mfile.sum));
    srec_puts("\r\n");
}

}  // namespace

// ------------------------------------------------------------ names

std::string fname_arg(std::string& name) {
    name.clear();
    const char* p = skip_blanks_at(prs.arg_cursor);
    while (*p && *p != ',') {
        if (is_sjis_lead(static_cast<u8>(*p)) && p[1]) name += *p++;
        name += *p++;
    }
    prs.arg_cursor = const_cast<char*>(p);
    while (!name.empty() && static_cast<u8>(name.back()) <= 0x20) name.pop_back();
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool srec_name(const std::string& ext) { return ext == "S" || ext == "SR" || ext == "s" || ext == "sr"; }

// ------------------------------------------------------------ raw files

void mem_setfile(host_fd h) {
    mfile.fd = h;
    mfile.quiet = 1;
}

u32 mem_readfile(u32 addr) {
    constexpr u64 SPACE = u64{1} << 32;
    u64 at = addr;                     // the running address; SPACE: past the top
    u32 last_piece = 0;
    loop_pacer pace;
    for (;;) {
        if (mfile.limit_on && at >= mfile.limit) break;
        s32 got = h_read_long(mfile.fd, LONG_READ);
        if (got < 0) mfile.err = MF_READ_FAILED;   // a folder, a device that fails
        if (got <= 0) break;
        got = std::min(got, LONG_READ);  // never more than was asked for
        // The whole reply comes off the link before the target is written:
        // a target access may test the keys, and a request sent meanwhile
        // would cut the reply short.
        s32 have = 0;
        while (have < got) {
            int k = static_cast<int>(std::min<s32>(got - have, FILE_BUF_SIZE));
            int n = h_read_long_data(own.long_buf + have, k);
            if (n <= 0) break;
            have += n;
            last_piece = static_cast<u32>(n);
        }
        bool ended = have < got;       // an empty piece ends the copy
        for (s32 off = 0; off < have;) {
            u64 w = static_cast<u64>(std::min<s32>(have - off, FILE_BUF_SIZE));
            if (mfile.limit_on) w = at >= mfile.limit ? 0 : std::min<u64>(w, mfile.limit - at);
            // Data beyond the top of the address space has nowhere to go.
            bool too_high = w > SPACE - at;
            if (too_high) w = SPACE - at;
            tgt.access_error = ACC_OK;
            tgt_write_block(own.long_buf + off, static_cast<u32>(at), static_cast<u32>(w));
            if (tgt.access_error || too_high) {
                // The rest is not written, and no more is asked for.
                mfile.err = MF_TARGET_FAILED;
                if (!tgt.access_error) at += w;
                ended = true;
                break;
            }
            at += w;
            off += std::min<s32>(have - off, FILE_BUF_SIZE);
        }
        if (ended) break;
        // Esc and the break keys, between two long reads.
        if (pace.stop(static_cast<u32>(got))) {
            mfile.err = MF_STOPPED;
            break;
        }
    }
    mfile.done = static_cast<u32>(std::min<u64>(at - addr, 0xFFFFFFFF));
    if (!mfile.quiet) put_format(" at %08lx - %08lx", addr, static_cast<u32>(at - 1));
    return last_piece;
}

int mem_copyfile(host_fd h, u32 addr, int limit_on, u32 limit) {
    mfile.err = MF_OK;
    mem_setfile(h);
    mfile.limit_on = limit_on;
    mfile.limit = limit;
    mem_readfile(addr);
    mfile.limit_on = 0;
    mfile.limit = 0;
    mfile.fd = 0;
    mfile.quiet = 0;
    const int err = mfile.err;
    mfile.err = MF_OK;
    return err;
}

// A failed read or Esc ends the copy with mfile.err set.
void mem_writefile(u32 start, u32 end) {
    u64 left = static_cast<u64>(end) - start + 1;
    u32 a = start;
    loop_pacer pace;
    while (left > 0) {
        u32 k = static_cast<u32>(std::min<u64>(left, FILE_BUF_SIZE));
        tgt.access_error = ACC_OK;
        tgt_read_block(reinterpret_cast<u8*>(con.file_buf), a, k);
        if (tgt.access_error) {
            mfile.err = MF_TARGET_FAILED;
            return;
        }
        if (h_write(mfile.fd, con.file_buf, static_cast<int>(k)) != static_cast<int>(k)) {
            mfile.err = MF_WRITE_FAILED;
            return;
        }
        a += k;
        left -= k;
        if (left > 0 && pace.stop(k)) {
            mfile.err = MF_STOPPED;
            return;
        }
    }
}

// ------------------------------------------------------------ S-records

namespace {

// The records of srec_read; the range being loaded is kept in the two
// references.
void srec_records(bool& in_range, u32& range_last) {
    static const int addr_bytes[10] = {2, 2, 3, 4, -1, 2, -1, 4, 3, 2};
    u8 data[255];
    for (;;) {
        int c;
        do {
            c = srec_getc();
        } while (!mfile.err && c != 'S');
        if (mfile.err) return;
        int type = srec_getc() - '0';
        if (mfile.err) return;
        if (type < 0 || type > 9 || addr_bytes[type] < 0) {
            mfile.err = MF_BAD_RECORD;
            return;
        }
        mfile.sum = 0;
        int count = srec_get_byte();
        int ab = addr_bytes[type];
        mfile.rec_addr = ab == 2 ? srec_addr16() : ab == 3 ? srec_addr24() : srec_addr32();
        count -= ab + 1;
        if (mfile.err) return;
        if (count < 0) {
            mfile.err = MF_BAD_RECORD;
            return;
        }
        for (int i = 0; i < count; ++i) data[i] = srec_get_byte();
        srec_get_byte();   // the checksum
        if (mfile.err) return;
        if ((mfile.sum & 0xFF) != 0xFF) {
            mfile.err = MF_BAD_RECORD;
            return;
        }
        if (type >= 1 && type <= 3 && count > 0) {
            u32 a = mfile.rec_addr;
            tgt.access_error = ACC_OK;
            tgt_write_block(data, a, static_cast<u32>(count));
            if (tgt.access_error) {
                mfile.err = MF_TARGET_FAILED;
                return;
            }
            if (!in_range)
                put_format("\n%08lx - ", a);
            else if (a != range_last + 1)
                put_format("%08lx\n%08lx - ", range_last, a);
            in_range = true;
            range_last = a + static_cast<u32>(count) - 1;
        }
        if (type >= 7) {
            if (in_range) put_format("%08lx", range_last);
            return;
        }
    }
}

}  // namespace

void srec_read() {
    bool in_range = false;
    u32 range_last = 0;
    mfile.pos = mfile.left = 0;
    srec_records(in_range, range_last);
    // Reading that ended early still shows where the loaded range ends.
    if (mfile.err && in_range) put_format("%08lx", range_last);
}

void srec_write(u32 start, u32 end, u32 offset) {
    u8 chunk[SREC_CHUNK];
    own.out_len = 0;
    u64 left = static_cast<u64>(end) - start + 1;
    u32 rec = start;
    loop_pacer pace;
    while (left > 0 && !mfile.err) {
        u32 k = static_cast<u32>(std::min<u64>(left, SREC_CHUNK));
        tgt.access_error = ACC_OK;
        tgt_read_block(chunk, rec + offset, k);
        if (tgt.access_error) {
            mfile.err = MF_TARGET_FAILED;
            return;
        }
        for (u32 i = 0; i < k; i += SREC_DATA) {
            int n = static_cast<int>(std::min<u32>(SREC_DATA, k - i));
            srec_record(rec, chunk + i, n);
            rec += static_cast<u32>(n);
        }
        left -= k;
        if (left > 0 && pace.stop(k)) {
            mfile.err = MF_STOPPED;
            return;
        }
    }
    srec_puts("S70500000000FA\r\n");
    srec_flush();
}

// ------------------------------------------------------------ RD WR

void cmd_rd() {
    mfile.err = MF_OK;
    mfile.fd = 0;
    mfile.quiet = 0;
    std::string name;
    bool srec = srec_name(fname_arg(name));
    u32 addr = 0;
    if (name.empty()) cmd_error(MSG_ILLEGAL_SYNTAX);
    if (!srec) {
        if (*skip_blanks_at(prs.arg_cursor) != ',') cmd_error(MSG_ILLEGAL_SYNTAX);
        prs.arg_cursor = skip_blanks_at(prs.arg_cursor) + 1;
        addr = parse_expr();
        if (prs.cmd_err) cmd_error(MSG_ILLEGAL_SYNTAX);
    }
    if (*skip_blanks_at(prs.arg_cursor) != 0) cmd_error(MSG_ILLEGAL_SYNTAX);

    put_format("\nRead ");
    con_puts(name.c_str());
    src_close();                       // the file buffer is ours now
    host_fd fd = h_open(name.c_str(), 0);
    if (fd == HOST_FD_FAIL) cmd_error(h_open_failed(name.c_str()));
    {
        file_guard guard{fd};
        mfile.fd = fd;
        if (srec)
            srec_read();
        else
            mem_readfile(addr);
        mon_cacheflush();
    }
    mfile.fd = 0;
    int err = mfile.err;
    mfile.err = MF_OK;
    switch (err) {
    case MF_FILE_END: error_msg(MSG_ILLEGAL_FILE_FORMAT); break;
    case MF_BAD_RECORD: error_msg(MSG_CHECK_SUM_ERROR); break;
    case MF_TARGET_FAILED: error_msg(MSG_ILLEGAL_ADDRESS); break;
    case MF_READ_FAILED: error_msg(MSG_UNABLE_TO_OPEN_FILE); break;
    case MF_STOPPED: break;
    default: put_format("\nComplete"); break;
    }
}

void cmd_wr() {
    mfile.err = MF_OK;
    std::string name;
    bool srec = srec_name(fname_arg(name));
    if (name.empty() || *prs.arg_cursor != ',') cmd_error(MSG_ILLEGAL_COMMAND_SYNTAX);
    u32 start = parse_value_next();
    if (prs.cmd_err || *skip_blanks_at(prs.arg_cursor) != ',') cmd_error(MSG_ILLEGAL_COMMAND_SYNTAX);
    prs.arg_cursor = skip_blanks_at(prs.arg_cursor);
    u32 end = parse_value_next();
    if (prs.cmd_err) cmd_error(MSG_ILLEGAL_COMMAND_SYNTAX);
    u32 offset = 0;
    if (*skip_blanks_at(prs.arg_cursor) == ',') {
        prs.arg_cursor = skip_blanks_at(prs.arg_cursor);
        offset = parse_value_next();
        if (prs.cmd_err) cmd_error(MSG_ILLEGAL_COMMAND_SYNTAX);
    }
    if (*skip_blanks_at(prs.arg_cursor) != 0 || start > end) cmd_error(MSG_ILLEGAL_COMMAND_SYNTAX);

    put_format("\nWrite ");
    con_puts(name.c_str());
    // Every byte of the range must be readable: a range that leaves the
    // memory map is refused before the file is made.
    u32 from = srec ? start + offset : start;
    if (settings.offline_mode == 0 && !map_holds(from, static_cast<u64>(end) - start + 1)) {
        error_msg(MSG_ILLEGAL_ADDRESS);
        return;
    }
    src_close();                       // the file buffer is ours now
    host_fd fd = h_create(name.c_str());
    if (fd == HOST_FD_FAIL) {
        cmd_error(MSG_ILLEGAL_COMMAND_SYNTAX);
        return;
    }
    {
        wr_file_guard guard{fd, name.c_str(), false};
        mfile.fd = fd;
        if (srec)
            srec_write(start, end, offset);
        else
            mem_writefile(start, end);
        guard.complete = mfile.err == MF_OK;
    }
    mfile.fd = 0;
    int err = mfile.err;
    mfile.err = MF_OK;
    switch (err) {
    case MF_OK: put_format(" at %08lx-%08lx", start, end); break;
    case MF_TARGET_FAILED: error_msg(MSG_ILLEGAL_ADDRESS); break;
    case MF_STOPPED: break;
    default: error_msg(MSG_DISK_FULL); break;
    }
}

void memfile_defaults() {
    mfile = {};
    own = {};
}
