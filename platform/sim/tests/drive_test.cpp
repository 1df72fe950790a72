// The 64DD drive program and its disk, driven through the mailbox from the
// host side as the control program drives them; the disk file is read back
// by its documented layout.
#include "platform/sim/control/sim.h"
#include "platform/sim/drive/drive.h"
#include "platform/sim/tests/monitor_util.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <string>

using namespace qzsim;
using namespace qzsim::montest;

namespace {

constexpr u32 STAGE = 0xB0500000;

// A cartridge with the drive program's mark after the idle loop.
void load_drive_cartridge(bool marked = true) {
    load_cartridge({IDLE_LOOP[0], IDLE_LOOP[1], 0, 0}, true);
    if (!marked) return;
    u8 mark[16];
    std::memcpy(mark, CART_DRIVE_MARK_TEXT, 16);
    sim_poke(MEM_EMU, CART_DRIVE_MARK, mark, 16);
    // The check words again, over the marked program.
    std::vector<u8> prog(CART_COPY_SIZE);
    sim_peek(MEM_EMU, CART_PROGRAM, prog.data(), CART_COPY_SIZE);
    u32 w1 = 0, w2 = 0;
    sim_checksum(prog.data(), CART_COPY_SIZE, w1, w2);
    u8 words[8];
    put_be32(words, w1);
    put_be32(words + 4, w2);
    sim_poke(MEM_EMU, CART_CHECK1, words, 8);
}

class DriveTest : public ::testing::Test {
protected:
    TempDir dir{"qzdrive"};
    std::string disk_path = dir / "disk.qzd";

    // The drive started by a cold boot; its first answer.
    u32 boot(const std::function<void(SimSettings&)>& f = {}) {
        SimSettings s = sim_test_settings();
        s.dd_disk = disk_path;
        s.dd_block_size = 100;
        s.dd_wait_us = 1000;
        if (f) f(s);
        sim_test_begin(s);
        load_drive_cartridge();
        host_put_reg(BR_WIN_A3, BR_OWNER_TARGET);
        host_put_reg(BR_MON_A1, BR_OWNER_TARGET);
        host_put_reg(BR_MODE, MODE_MONITOR);
        host_put_reg(BR_CTRL, 0);
        host_put_reg(BR_CTRL, CTRL_RUN);
        return get_word();
    }
    void TearDown() override { sim_test_end(); }

    void request(u32 type, u32 start, u32 count, u32 addr, u32 end, u32 flags) {
        for (u32 w : {type, start, count, addr, end, flags}) ASSERT_TRUE(host_put32(w, POLLS));
    }
    void send_id(const std::string& id) {
        std::string r = id;
        r.resize(32, '\0');
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(host_put32(get_be32(reinterpret_cast<const u8*>(r.data()) + 4 * i), POLLS));
    }
    std::string get_bytes(u32 n) {
        std::string out;
        for (u32 i = 0; i < n; i += 4) {
            u8 b[4];
            put_be32(b, get_word());
            out.append(reinterpret_cast<char*>(b), std::min<u32>(4, n - i));
        }
        return out;
    }
    // The answer after the waits; the number of waits seen.
    u32 answer(int* waits = nullptr) {
        for (int n = 0;; ++n) {
            const u32 w = get_word();
            if (w != DRIVE_WAIT_NO_DISK && w != DRIVE_WAIT_FORMAT) {
                if (waits) *waits = n;
                return w;
            }
        }
    }
    // A write of data from block start: the answers before the rounds.
    std::vector<u32> write(const std::string& data, u32 start, u32 flags = 0, const std::string& id = "",
                           u32 type = 0xFFFFFFFF, u32 addr = 0) {
        request(type, start, static_cast<u32>(data.size()), addr, start, flags);
        send_id(id);
        std::vector<u32> head{answer()};
        if (head[0] == DRIVE_ERROR) {
            for (int i = 0; i < 3; ++i) head.push_back(get_word());
            if (head[3] == DRIVE_KIND_TOO_LARGE) for (int i = 0; i < 2; ++i) head.push_back(get_word());
            return head;
        }
        for (int i = 0; i < 4; ++i) head.push_back(get_word());
        size_t off = 0;
        for (;;) {
            const std::string piece = data.substr(off, 0x100000);
            sim_poke(MEM_EMU, STAGE - 0xB0000000, reinterpret_cast<const u8*>(piece.data()),
                     static_cast<u32>(piece.size()));
            const u32 n = answer();
            if (n == 0) break;
            EXPECT_LE(n, piece.size());
            EXPECT_TRUE(host_put32(STAGE, POLLS));
            EXPECT_EQ(get_word(), 0u);
            off += n;
        }
        EXPECT_EQ(off, data.size());
        return head;
    }
    std::string file() const { return file_text(disk_path); }
    std::string blocks(u32 first, u32 n, u32 bsize = 100) const {
        return file().substr(DISK_HEADER + first * bsize, n * bsize);
    }
    std::vector<const MbxTxn*> drive_txns() const {
        std::vector<const MbxTxn*> v;
        for (const MbxTxn& t : sim_txn_log)
            if (t.drive) v.push_back(&t);
        return v;
    }
};

std::string pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return s;
}

TEST_F(DriveTest, AColdBootOfTheMarkedCartridgeStartsTheDriveProgram) {
    EXPECT_EQ(boot(), 0u);
    EXPECT_EQ(sim_counters.boot_drive, 1u);
    EXPECT_EQ(drive.phase, DRV_REQUEST);
    EXPECT_EQ(mon.phase, MON_DOWN);
    EXPECT_GE(cpu.pc, sext32(ENTRY));       // the idle loop runs
    EXPECT_LE(cpu.pc, sext32(ENTRY + 4));
    // A new disk file: header, then 4292 blocks of zeros.
    const std::string f = file();
    ASSERT_EQ(f.size(), DISK_HEADER + 4292u * 100);
    EXPECT_EQ(f.substr(0, 8), "QZ64DISK");
    EXPECT_EQ(get_be32(reinterpret_cast<const u8*>(f.data()) + DH_BLOCK_SIZE), 100u);
    EXPECT_EQ(f[DH_FORMATTED], 1);
    ASSERT_EQ(drive_txns().size(), 1u);
    EXPECT_EQ(drive_txns()[0]->words_out, std::vector<u32>{0});
    // A reset stops it.
    host_put_reg(BR_CTRL, 0);
    sim_run_us(100);
    EXPECT_EQ(drive.phase, DRV_DOWN);
}

TEST_F(DriveTest, WithoutADriveTheFirstAnswerIsAnError) {
    EXPECT_EQ(boot([](SimSettings& s) { s.dd_drive = false; }), DRIVE_ERROR);
    // Words are taken and dropped.
    request(0, 0, 0, 0, 0, DRIVE_FLAG_INFO);
    EXPECT_EQ(drive.phase, DRV_NO_DRIVE);
}

TEST_F(DriveTest, WritesAndReadsBlocksPaddingTheLast) {
    ASSERT_EQ(boot(), 0u);
    const std::string data = pattern(250, 3);
    EXPECT_EQ(write(data, 10, 0, "", 2, 0x80000400),
              (std::vector<u32>{2, 0, 0x80000400, (4292 - 10) * 100, 3}));
    EXPECT_EQ(blocks(10, 3), data + std::string(50, '\0'));
    EXPECT_EQ(blocks(9, 1), std::string(100, '\0'));
    EXPECT_EQ(blocks(13, 1), std::string(100, '\0'));
    // A read of 10-12: one round per block, then 0.
    request(0xFFFFFFFF, 10, 0, 0, 12, DRIVE_FLAG_READ);
    send_id("");
    EXPECT_EQ(answer(), 2u);
    for (u32 want : {0u, 0x80000400u, (4292u - 10) * 100, 3u}) EXPECT_EQ(get_word(), want);
    std::string got;
    for (;;) {
        const u32 n = answer();
        if (n == 0) break;
        EXPECT_EQ(n, 100u);
        got += get_bytes(n);
    }
    EXPECT_EQ(got, data + std::string(50, '\0'));
    EXPECT_EQ(sim_counters.drive_requests, 2u);
    // Every word both ways is in the log: the boot's answer and two requests.
    const auto t = drive_txns();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1]->data_in.size(), 6u + 8 + 1);          // request, ID, one staging address
    EXPECT_EQ(t[2]->data_in.size(), 6u + 8);
    EXPECT_EQ(t[2]->words_out.size(), 5u + 3 * (1 + 25) + 1);
}

TEST_F(DriveTest, LargeWritesGoInWholeBlocksWithinAMegabyte) {
    ASSERT_EQ(boot([](SimSettings& s) { s.dd_block_size = 1000; }), 0u);
    const std::string data = pattern(0x100000 + 5000, 9);
    request(0xFFFFFFFF, 0, static_cast<u32>(data.size()), 0, 0, 0);
    send_id("");
    EXPECT_EQ(answer(), 0u);               // no type recorded yet
    for (int i = 0; i < 4; ++i) get_word();
    std::vector<u32> rounds;
    size_t off = 0;
    for (;;) {
        const std::string piece = data.substr(off, 0x100000);
        sim_poke(MEM_EMU, STAGE - 0xB0000000, reinterpret_cast<const u8*>(piece.data()), static_cast<u32>(piece.size()));
        const u32 n = answer();
        if (n == 0) break;
        rounds.push_back(n);
        ASSERT_TRUE(host_put32(STAGE, POLLS));
        get_word();
        off += n;
    }
    EXPECT_EQ(rounds, (std::vector<u32>{1048000, 5576}));
    EXPECT_EQ(blocks(0, 1054, 1000).substr(0, data.size()), data);
}

TEST_F(DriveTest, TheStagingReadWaitsWhileThePcOwnsTheWindow) {
    ASSERT_EQ(boot(), 0u);
    const std::string data = pattern(40, 1);
    request(0xFFFFFFFF, 5, 40, 0, 5, 0);
    send_id("");
    answer();
    for (int i = 0; i < 4; ++i) get_word();
    sim_poke(MEM_EMU, STAGE - 0xB0000000, reinterpret_cast<const u8*>(data.data()), 40);
    EXPECT_EQ(answer(), 40u);
    host_put_reg(BR_WIN_A3, 0);            // the PC takes the window
    ASSERT_TRUE(host_put32(STAGE, POLLS));
    u32 ack = 0;
    EXPECT_FALSE(host_get32(ack, 2000));
    EXPECT_EQ(drive.phase, DRV_WRITE_COPY);
    host_put_reg(BR_WIN_A3, BR_OWNER_TARGET);
    EXPECT_EQ(get_word(), 0u);
    EXPECT_EQ(answer(), 0u);
    EXPECT_EQ(blocks(5, 1).substr(0, 40), data);
}

TEST_F(DriveTest, TheIdRecordAndTheDiskInformation) {
    ASSERT_EQ(boot([](SimSettings& s) { s.dd_ipl = 7; }), 0u);
    std::string id(32, '\0');
    for (int i = 0; i < 32; ++i) id[i] = static_cast<char>('A' + i);
    write("x", 0, DRIVE_FLAG_ID, id, 1, 0x80001000);
    request(0xFFFFFFFF, 0, 0, 0, 0, DRIVE_FLAG_INFO);
    EXPECT_EQ(answer(), 1u);
    EXPECT_EQ(get_word(), 0x80001000u);
    EXPECT_EQ(get_word(), 7u);
    EXPECT_EQ(get_bytes(32), id);
    // Without flag 0x08 only bytes 8 to 23 change; no type and no address
    // keep what the disk holds.
    std::string other(32, 'z');
    write("y", 1, 0, other);
    request(0xFFFFFFFF, 0, 0, 0, 0, DRIVE_FLAG_INFO);
    EXPECT_EQ(answer(), 1u);
    EXPECT_EQ(get_word(), 0x80001000u);
    EXPECT_EQ(get_word(), 7u);
    EXPECT_EQ(get_bytes(32), id.substr(0, 8) + std::string(16, 'z') + id.substr(24));
    // The header in the file says the same.
    const std::string f = file();
    EXPECT_EQ(get_be32(reinterpret_cast<const u8*>(f.data()) + DH_TYPE), 1u);
    EXPECT_EQ(f.substr(DH_ID, 32), id.substr(0, 8) + std::string(16, 'z') + id.substr(24));
}

TEST_F(DriveTest, WaitsForADiskThenForAFormat) {
    ASSERT_EQ(boot([](SimSettings& s) {
                  s.dd_disk_at_us = 50000;
                  s.dd_unformatted = true;
              }),
              0u);
    EXPECT_EQ(file()[DH_FORMATTED], 0);
    request(0xFFFFFFFF, 0, 0, 0, 0, DRIVE_FLAG_INFO);
    // Waits for the disk every dd_wait_us, then for the format until the
    // time-out of the host's polls.
    std::vector<u32> seen;
    u32 w = 0;
    while (seen.size() < 200 && host_get32(w, 20000)) seen.push_back(w);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), DRIVE_WAIT_NO_DISK);
    EXPECT_EQ(seen.back(), DRIVE_WAIT_FORMAT);
    EXPECT_GE(sim_now(), 50000u);
    // A formatting write: the blocks zeroed, the disk marked.
    sim_test_end();
    const std::string dirty(100, 'q');
    {
        std::string f = file();
        f.replace(DISK_HEADER + 100 * 20, 100, dirty);
        write_text(disk_path, f);
    }
    ASSERT_EQ(boot([](SimSettings& s) { s.dd_unformatted = true; }), 0u);
    EXPECT_EQ(file().substr(DISK_HEADER + 100 * 20, 100), dirty);   // the file is kept as it is
    write("ab", 3, DRIVE_FLAG_FORMAT);
    EXPECT_EQ(file()[DH_FORMATTED], 1);
    EXPECT_EQ(blocks(20, 1), std::string(100, '\0'));
    EXPECT_EQ(blocks(3, 1), "ab" + std::string(98, '\0'));
}

TEST_F(DriveTest, FailuresTakeThePlaceOfTheType) {
    // The injected error at the second request.
    ASSERT_EQ(boot([](SimSettings& s) {
                  s.dd_error_request = 2;
                  s.dd_error_status = 0x12;
                  s.dd_error_sense = 0x34;
                  s.dd_error_kind = 1;
              }),
              0u);
    EXPECT_EQ(write("a", 0)[0], 0u);            // the type of a new disk
    EXPECT_EQ(get_be32(reinterpret_cast<const u8*>(file().data()) + DH_TYPE), 0u);
    EXPECT_EQ(write("a", 0), (std::vector<u32>{DRIVE_ERROR, 0x12, 0x34, 1}));
    // A write past the last block: kind 2 with the space and the size.
    EXPECT_EQ(write(std::string(250, 'b'), 4290),
              (std::vector<u32>{DRIVE_ERROR, DRIVE_RANGE_STATUS, DRIVE_RANGE_SENSE, 2, 200, 250}));
    EXPECT_EQ(write(std::string(200, 'b'), 4290)[0], 0u);   // the last two blocks fit
    // A read past the last block.
    request(0xFFFFFFFF, 4290, 0, 0, 4292, DRIVE_FLAG_READ);
    send_id("");
    EXPECT_EQ(answer(), DRIVE_ERROR);
    EXPECT_EQ(get_word(), DRIVE_RANGE_STATUS);
    EXPECT_EQ(get_word(), DRIVE_RANGE_SENSE);
    EXPECT_EQ(get_word(), DRIVE_RANGE_KIND);
}

TEST_F(DriveTest, AnInjectedErrorOfKindTwoCarriesSpaceAndSize) {
    ASSERT_EQ(boot([](SimSettings& s) {
                  s.dd_error_request = 1;
                  s.dd_error_kind = 2;
                  s.dd_error_space = 1000;
                  s.dd_error_size = 5000;
              }),
              0u);
    EXPECT_EQ(write("a", 0), (std::vector<u32>{DRIVE_ERROR, 0, 0, 2, 1000, 5000}));
}

TEST_F(DriveTest, AFileThatIsNoDiskIsNeverInTheDrive) {
    write_text(disk_path, "not a disk");
    ASSERT_EQ(boot(), 0u);
    request(0xFFFFFFFF, 0, 0, 0, 0, DRIVE_FLAG_INFO);
    EXPECT_EQ(get_word(), DRIVE_WAIT_NO_DISK);
    EXPECT_EQ(file_text(disk_path), "not a disk");
}

// Something other than a regular file at the disk's name is no disk, said
// once on standard error; a named pipe does not hold the simulation in
// its open, nor in a read of a header that a writer put there.
TEST_F(DriveTest, OnlyARegularFileIsADisk) {
    ASSERT_EQ(mkfifo(disk_path.c_str(), 0600), 0);
    const int writer = open(disk_path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    u8 h[DISK_HEADER] = {};
    std::memcpy(h, DISK_MAGIC, 8);
    put_be32(h + DH_BLOCK_SIZE, 100);
    put_be32(h + DH_BLOCKS, DISK_BLOCKS);
    put_be32(h + DH_TYPE, 5);
    h[DH_FORMATTED] = 1;
    ASSERT_EQ(::write(writer, h, sizeof h), static_cast<ssize_t>(sizeof h));
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(boot(), 0u);
    request(0xFFFFFFFF, 0, 0, 0, 0, DRIVE_FLAG_INFO);
    EXPECT_EQ(get_word(), DRIVE_WAIT_NO_DISK);
    EXPECT_EQ(get_word(), DRIVE_WAIT_NO_DISK);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "disk.qzd is not a regular file: no disk in the drive\n"), 1) << err;
    close(writer);
    // A folder at the name: no disk either.
    sim_test_end();
    ASSERT_EQ(unlink(disk_path.c_str()), 0);
    ASSERT_EQ(mkdir(disk_path.c_str(), 0700), 0);
    ASSERT_EQ(boot(), 0u);
    request(0xFFFFFFFF, 0, 0, 0, 0, DRIVE_FLAG_INFO);
    EXPECT_EQ(get_word(), DRIVE_WAIT_NO_DISK);
}

}  // namespace
