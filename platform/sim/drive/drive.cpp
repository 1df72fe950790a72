// The 64DD drive program: its exchange with the host and the transfers.
#include "platform/sim/drive/drive.h"
#include "platform/sim/board/board.h"
#include "platform/sim/bus/bus.h"
#include "platform/sim/common/simlog.h"
#include "platform/sim/control/settings.h"
#include "platform/sim/control/sim.h"
#include <algorithm>
#include <cstring>
#include <vector>

namespace qzsim {

namespace {

// Word order of a request as the host sends it; take() fills drive.req by arrival, so these values
// are positions on the wire.
enum : int { RQ_TYPE = 0, RQ_START, RQ_COUNT, RQ_ADDR, RQ_END, RQ_FLAGS, RQ_WORDS };

u32 bs() { return disk.block_size; }

// Null when no record is open, so callers test it before logging a word.
MbxTxn* txn() {
    if (!drive.txn_open || sim_txn_log.empty()) return nullptr;
    return &sim_txn_log.back();
}

void open_txn() {
    drive.txn_open = sim_mon_log_on;
    if (!drive.txn_open) return;
    MbxTxn t{};
    t.t_us = sim_now();
    t.reply = -1;
    t.drive = true;
    sim_txn_log.push_back(t);
}

// Only queues the word. drive_run posts the queue one word at a time and takes no input or further
// step until it is empty.
void put(u32 w) { drive.out.push_back(w); }

// Bytes as words in memory order, a short tail padded with zeros.
void put_bytes(const u8* p, u32 n) {
    // With n = 6 the second word carries bytes 4 and 5 followed by two zeros.
    for (u32 i = 0; i < n; i += 4) {
        u8 b[4] = {0, 0, 0, 0};
        std::memcpy(b, p + i, std::min<u32>(4, n - i));
        put(get_be32(b));
    }
}

// The answer is four words long, or six when kind is DRIVE_KIND_TOO_LARGE; either way the drive
// then expects a new request.
void fail(u32 status, u32 sense, u32 kind, u32 space, u32 size) {
    put(DRIVE_ERROR);
    put(status);
    put(sense);
    put(kind);
    if (kind == DRIVE_KIND_TOO_LARGE) {
        put(space);
        put(size);
    }
    drive.phase = DRV_REQUEST;
}

// The test keeps the unsigned subtraction from wrapping for a start past the end. Start 4290
// leaves two blocks.
u32 space_from(u32 start) { return start < DISK_BLOCKS ? (DISK_BLOCKS - start) * bs() : 0; }

// The disk is in and usable: the request's answer and its transfer.
void begin() {
    const u32 flags = drive.req[RQ_FLAGS];
    // take() has already counted this request, so the first one is number 1. The test comes first,
    // so an info request can be failed too.
    if (drive.requests == sim_cfg.dd_error_request) {
        fail(sim_cfg.dd_error_status, sim_cfg.dd_error_sense, sim_cfg.dd_error_kind, sim_cfg.dd_error_space,
             sim_cfg.dd_error_size);
        return;
    }
    if (flags & DRIVE_FLAG_INFO) {
        put(disk.type);
        put(disk.addr);
        put(disk.ipl);
        put_bytes(disk.id, DISK_ID_SIZE);
        drive.phase = DRV_REQUEST;
        return;
    }
    const u32 start = drive.req[RQ_START];
    const u64 count = drive.req[RQ_COUNT];
    // Rounds up to whole blocks, in 64 bits so that a count near 4 GB cannot wrap. With 1000-byte
    // blocks, 2500 bytes need 3.
    const u64 by_count = (count + bs() - 1) / bs();
    u64 blocks = by_count;
    // The end block is inclusive: start 10 and end 12 read 3 blocks. An end below start leaves the
    // byte count to decide.
    if ((flags & DRIVE_FLAG_READ) && drive.req[RQ_END] >= start) blocks = u64{drive.req[RQ_END]} - start + 1;
    // Checked before anything on the disk changes, so a refused request neither formats nor
    // touches the header.
    if (start >= DISK_BLOCKS || start + blocks > DISK_BLOCKS) {
        if (flags & DRIVE_FLAG_READ)
            fail(DRIVE_RANGE_STATUS, DRIVE_RANGE_SENSE, DRIVE_RANGE_KIND, 0, 0);
        else
            fail(DRIVE_RANGE_STATUS, DRIVE_RANGE_SENSE, DRIVE_KIND_TOO_LARGE, space_from(start),
                 static_cast<u32>(count));
        return;
    }
    if (flags & DRIVE_FLAG_FORMAT) disk_format();
    if (!(flags & DRIVE_FLAG_READ)) {
        // Type 0xFFFFFFFF and address 0 leave the recorded values as they are.
        if (drive.req[RQ_TYPE] != 0xFFFFFFFF) disk.type = drive.req[RQ_TYPE];
        if (drive.req[RQ_ADDR] != 0) disk.addr = drive.req[RQ_ADDR];
        // Without the ID flag only bytes 8 to 23 of the record are replaced; the rest stay as on
        // the disk.
        if (flags & DRIVE_FLAG_ID)
            std::memcpy(disk.id, drive.id, DISK_ID_SIZE);
        else
            std::memcpy(disk.id + 8, drive.id + 8, 16);
        disk_header_save();
    }
    drive.start = start;
    drive.blocks = static_cast<u32>(blocks);
    drive.next_block = start;
    drive.total = count;
    drive.done = 0;
    // Here the IPL number precedes the load address, the reverse of the info answer above.
    put(disk.type);
    put(disk.ipl);
    put(disk.addr);
    put(space_from(start));
    put(drive.blocks);
    drive.phase = (flags & DRIVE_FLAG_READ) ? DRV_READ : DRV_WRITE_ROUND;
}

// A word from the host.
void take(u32 w) {
    switch (drive.phase) {
    case DRV_REQUEST:
        drive.req[drive.req_taken++] = w;
        if (drive.req_taken < RQ_WORDS) return;
        drive.req_taken = 0;
        ++drive.requests;
        ++sim_counters.drive_requests;
        // Makes the first wait report due at once if the disk cannot serve the request yet.
        drive.next_wait_at = sim_now();
        // An info request carries no ID record; the others are followed by eight words of it.
        if (drive.req[RQ_FLAGS] & DRIVE_FLAG_INFO) {
            drive.phase = DRV_WAIT;
        } else {
            drive.id_taken = 0;
            drive.phase = DRV_ID;
        }
        return;
    case DRV_ID:
        put_be32(drive.id + 4 * drive.id_taken++, w);
        if (drive.id_taken * 4 == DISK_ID_SIZE) drive.phase = DRV_WAIT;
        return;
    case DRV_WRITE_ADDR:
        drive.stage_addr = w;
        drive.phase = DRV_WRITE_COPY;
        return;
    default:
        return;             // nobody expects it: taken and dropped
    }
}

// DRV_NO_DRIVE is included so that the host's words are still taken from the mailbox, to be
// dropped by take().
bool wants_word() {
    return drive.phase == DRV_REQUEST || drive.phase == DRV_ID || drive.phase == DRV_WRITE_ADDR ||
           drive.phase == DRV_NO_DRIVE;
}

// The staging area as the bus shows it; false while the PC owns it.
bool stage_read(std::vector<u8>& bytes) {
    const u32 a = drive.stage_addr & 0x1FFFFFFF;
    // The bus is read in whole words, so the range is widened to word bounds and cut back
    // afterwards. Address 0x1002 with a round of 5 reads 8 bytes from 0x1000 and keeps bytes 2 to
    // 6.
    const u32 first = a & ~3u;
    const u32 span = (a - first) + drive.round;
    std::vector<u8> raw((span + 3) & ~3u);
    for (u32 i = 0; i < raw.size(); i += 4) {
        u32 w = 0;
        const BusStatus st = bus_read32(first + i, w, WHO_MONITOR);
        if (st == BUS_STALL) return false;
        put_be32(raw.data() + i, st == BUS_OK ? w : 0xFFFFFFFF);
    }
    bytes.assign(raw.begin() + (a - first), raw.begin() + (a - first) + drive.round);
    return true;
}

// One step of the phases that act by themselves; the time to come back
// when it waits for time, SIM_NEVER when it waits for the host, 0 when it
// did something.
u64 step(u64 now) {
    switch (drive.phase) {
    case DRV_BOOTING:
        if (now < drive.ready_at) return drive.ready_at;
        open_txn();
        if (sim_cfg.dd_drive) {
            put(0);
            drive.phase = DRV_REQUEST;
        } else {
            put(DRIVE_ERROR);
            drive.phase = DRV_NO_DRIVE;
        }
        return 0;
    case DRV_WAIT: {
        const bool present = disk_present(now);
        // An unformatted disk keeps the request waiting unless the request itself asks for
        // formatting.
        if (present && (disk.formatted || (drive.req[RQ_FLAGS] & DRIVE_FLAG_FORMAT))) {
            begin();
            return 0;
        }
        if (now >= drive.next_wait_at) {
            put(present ? DRIVE_WAIT_FORMAT : DRIVE_WAIT_NO_DISK);
            drive.next_wait_at = now + sim_cfg.dd_wait_us;
            return 0;
        }
        u64 t = drive.next_wait_at;
        // Wakes at the insertion when that comes before the next report: with a report due at 500
        // and the disk at 300, the answer is 300.
        if (!present && disk.usable && disk.inserted_at > now && disk.inserted_at < t) t = disk.inserted_at;
        return t;
    }
    case DRV_WRITE_ROUND: {
        const u64 rest = drive.total - drive.done;
        if (rest == 0) {
            // Fills the rest of the last block with zeros: 2500 bytes in 1000-byte blocks leave
            // 500 to clear.
            const u64 covered = u64{drive.blocks} * bs();
            if (covered > drive.total) {
                const std::vector<u8> zeros(covered - drive.total, 0);
                disk_write(u64{drive.start} * bs() + drive.total, zeros.data(), static_cast<u32>(zeros.size()));
            }
            put(0);
            drive.phase = DRV_REQUEST;
            return 0;
        }
        // The last round takes what remains; earlier ones are the largest multiple of the block
        // size within DRIVE_ROUND_MAX, so each starts on a block boundary.
        drive.round = static_cast<u32>(rest <= DRIVE_ROUND_MAX ? rest : DRIVE_ROUND_MAX / bs() * bs());
        put(drive.round);
        drive.phase = DRV_WRITE_ADDR;
        return 0;
    }
    case DRV_WRITE_COPY: {
        std::vector<u8> bytes;
        // Nothing has advanced yet, so the whole copy is simply tried again one microsecond later.
        if (!stage_read(bytes)) return now + 1;
        disk_write(u64{drive.start} * bs() + drive.done, bytes.data(), drive.round);
        drive.done += drive.round;
        drive.busy_until = now + sim_cfg.mon_cmd_us;
        put(0);
        drive.phase = DRV_WRITE_ROUND;
        return 0;
    }
    case DRV_READ: {
        if (drive.next_block >= drive.start + drive.blocks) {
            put(0);
            drive.phase = DRV_REQUEST;
            return 0;
        }
        std::vector<u8> block(bs());
        disk_read(u64{drive.next_block++} * bs(), block.data(), bs());
        // Each block is preceded by its size; the 0 sent after the last one stands where a size
        // would.
        put(bs());
        put_bytes(block.data(), bs());
        return 0;
    }
    default:
        return SIM_NEVER;
    }
}

}  // namespace

void drive_setup(const SimSettings& s) {
    drive = DriveState{};
    disk_setup(s);
}

void drive_start() {
    // The request count outlives a restart, so dd_error_request counts from drive_setup.
    const u32 requests = drive.requests;
    drive = DriveState{};
    drive.requests = requests;
    drive.phase = DRV_BOOTING;
    drive.ready_at = sim_now() + DRIVE_START_US;
    drive.busy_until = drive.ready_at;
}

void drive_down() {
    const u32 requests = drive.requests;
    drive = DriveState{};
    drive.requests = requests;
}

// Runs the drive until it must wait, and returns the time to call again, or SIM_NEVER when only a
// mailbox change or a restart can move it on.
u64 drive_run(u64 now_us) {
    if (drive.phase == DRV_DOWN) return SIM_NEVER;
    for (;;) {
        if (now_us < drive.busy_until) return drive.busy_until;
        if (!drive.out.empty()) {
            if (!(mbx_t_status() & TS_TX_EMPTY)) return SIM_NEVER;   // the host takes it first
            const u32 w = drive.out.front();
            drive.out.pop_front();
            mbx_t_post_word(w);
            if (MbxTxn* t = txn()) t->words_out.push_back(w);
            drive.busy_until = now_us + sim_cfg.mon_word_us;
            continue;
        }
        if (wants_word()) {
            if (!(mbx_t_status() & TS_RX_FULL)) return SIM_NEVER;
            const u32 w = mbx_t_take();
            // Opened before the word is logged, so a request's first word lands in its own record.
            if (drive.phase == DRV_REQUEST && drive.req_taken == 0) open_txn();
            if (MbxTxn* t = txn()) t->data_in.push_back(w);
            drive.busy_until = now_us + sim_cfg.mon_word_us;
            take(w);
            continue;
        }
        const u64 t = step(now_us);
        // A 0 means progress, so the loop goes round to send what the step queued.
        if (t != 0) return t;
    }
}

}  // namespace qzsim
