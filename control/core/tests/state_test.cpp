// Memos and the state file: MEM, the file's layout byte for byte, texts
// beyond its 4096 bytes, bad files (which leave the history and the memos
// empty and stay), a ring of any bytes recalled without harm; the reset of
// the name pool with a file that cannot be written or read back, and a
// link planted at the file's name.
#include "common/bytes.h"
#include "common/text.h"
#include "control/core/commands.h"
#include "control/core/console.h"
#include "control/core/ui/lineedit.h"
#include "control/core/messages.h"
#include "control/core/parse.h"
#include "control/core/settings.h"
#include "control/core/state.h"
#include "control/symbols/expr/display.h"
#include "control/symbols/symbols.h"
#include "tests/support/core_fixture.h"
#include "tests/support/files.h"
#include "tests/support/localhost.h"
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char FILE_NAME[] = "qzn64.dat";

class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        core_setup(box_.path());
        copy_bounded(settings.state_file_name, FILE_NAME, sizeof settings.state_file_name);
    }
    void TearDown() override { core_teardown(); }
    // MEM with its argument text; the error flag after it.
    int mem(const char* args) {
        prs.cmd_err = 0;
        copy_bounded(con.cmd_buf, args, sizeof con.cmd_buf);
        prs.arg_cursor = con.cmd_buf;
        cmd_mem();
        return prs.cmd_err;
    }
    std::string memo(int n) {
        const char* t = memo_text(n);
        return t ? t : "<none>";
    }
    // DEF slot i's text, "<none>" when empty.
    std::string def_slot(int i) {
        char t[MEMO_TEXT_MAX + 1];
        return def_text(i, t, sizeof t) > 0 ? t : "<none>";
    }
    std::string file() { return localhost_read_file(FILE_NAME); }
    bool file_exists() { return !localhost_read_file(FILE_NAME).empty(); }
    TempDir box_{"qzstate"};
};

// The texts of a file's text part.
std::vector<std::string> texts_of(const std::string& data) {
    std::vector<std::string> out;
    size_t at = STATE_TEXT_AT;
    while (at < data.size()) {
        const size_t nul = data.find('\0', at);
        if (nul == std::string::npos) break;
        out.push_back(data.substr(at, nul - at));
        at = nul + 1;
    }
    return out;
}

std::string state_bytes(u16 write, u16 oldest, u16 flag, const std::string& ring, const std::string& text) {
    std::string d(STATE_TEXT_AT, '\0');
    put_le16(reinterpret_cast<u8*>(d.data()), write);
    put_le16(reinterpret_cast<u8*>(d.data()) + 2, oldest);
    put_le16(reinterpret_cast<u8*>(d.data()) + 4, flag);
    d.replace(STATE_WORDS, ring.size(), ring);
    return d + text;
}

std::string texts(const std::vector<std::string>& t) {
    std::string out;
    for (int i = 0; i < MEMO_COUNT + DEF_SLOTS; ++i) out += (i < static_cast<int>(t.size()) ? t[i] : "") + '\0';
    return out;
}

TEST_F(StateTest, MemSetsClearsAndRefuses) {
    EXPECT_EQ(mem(" 3,hello"), 0);
    EXPECT_EQ(memo(3), "hello");
    EXPECT_EQ(mem("10 two words"), 0);
    EXPECT_EQ(memo(10), "two words");
    EXPECT_EQ(mem("3"), 0);
    EXPECT_EQ(memo(3), "<none>");
    for (const char* bad : {"0,x", "11,x", "zz", "-1"}) {
        char out[100];
        {
            capture_scope cap(out, sizeof out);
            EXPECT_EQ(mem(bad), 1) << bad;
        }
        EXPECT_STREQ(out, msg_text(0, MSG_ILLEGAL_DATA)) << bad;
    }
    EXPECT_EQ(memo(10), "two words");
    EXPECT_EQ(mem("*"), 0);
    EXPECT_EQ(memo(10), "<none>");
    // MEM alone lists the memos that are set.
    mem("2,b");
    mem("7,g");
    char out[200];
    {
        capture_scope cap(out, sizeof out);
        mem("");
    }
    EXPECT_STREQ(out, "\nMEMO 2 : b\nMEMO 7 : g");
}

// The layout: three little-endian words, the ring in two halves, ten memo
// texts, then the DEF texts up to the first empty slot and single NULs.
TEST_F(StateTest, SaveWritesTheLayout) {
    hist_add("D 0");
    hist_add("R");
    mem("1,first");
    mem("4,fourth");
    ASSERT_EQ(def_text_add("A 1"), 0);
    ASSERT_EQ(def_text_add("B 2"), 0);
    state_save();
    const std::string d = file();
    ASSERT_GE(d.size(), static_cast<size_t>(STATE_TEXT_AT));
    const u8* b = reinterpret_cast<const u8*>(d.data());
    EXPECT_EQ(get_le16(b), 6);         // "D 0\0R\0"
    EXPECT_EQ(get_le16(b + 2), 0);
    EXPECT_EQ(get_le16(b + 4), 1);
    EXPECT_EQ(d.substr(STATE_WORDS, 6), std::string("D 0\0R\0", 6));
    const std::vector<std::string> t = texts_of(d);
    ASSERT_EQ(t.size(), 42u);
    EXPECT_EQ(t[0], "first");
    EXPECT_EQ(t[3], "fourth");
    EXPECT_EQ(t[10], "A 1");
    EXPECT_EQ(t[11], "B 2");
    EXPECT_EQ(d.size(), STATE_TEXT_AT + std::string("first").size() + std::string("fourth").size() + 6 + 42u);

    // Read back into a fresh store: the same history, memos and DEF texts,
    // and the file is gone.
    core_setup(box_.path());
    copy_bounded(settings.state_file_name, FILE_NAME, sizeof settings.state_file_name);
    state_load();
    EXPECT_FALSE(file_exists());
    EXPECT_EQ(memo(1), "first");
    EXPECT_EQ(memo(4), "fourth");
    char def[64];
    EXPECT_GT(def_text(1, def, sizeof def), 0);
    EXPECT_STREQ(def, "B 2");
    char line[EDIT_SIZE];
    ledit.hist_cursor = ledit.hist_write;
    ASSERT_EQ(hist_recall("", line, 1), 1);
    EXPECT_STREQ(line, "R");
}

// Ten memos and 32 DEF texts of 127 characters need 5376 bytes: the memos
// and the DEF texts that fit are written whole (room kept for the NULs
// after them), the rest as single NULs; the file loads as it was written.
TEST_F(StateTest, TextsBeyondTheTextPartAreWrittenEmpty) {
    for (int i = 1; i <= MEMO_COUNT; ++i) {
        const std::string t(MEMO_TEXT_MAX, static_cast<char>('a' + i));
        memos.memo[i - 1] = mix_put_string(t.c_str());
    }
    for (int i = 0; i < DEF_SLOTS; ++i) {
        std::string t = "N" + std::to_string(100 + i) + " ";
        t += std::string(MEMO_TEXT_MAX - t.size(), 'x');
        ASSERT_EQ(def_text_add(t.c_str()), 0);
    }
    state_save();
    const std::string d = file();
    EXPECT_LE(d.size() - STATE_TEXT_AT, static_cast<size_t>(STATE_TEXT_MAX));
    const std::vector<std::string> t = texts_of(d);
    ASSERT_EQ(t.size(), 42u);
    int whole = 0;
    while (MEMO_COUNT * 128 + (whole + 1) * 128 + (DEF_SLOTS - whole - 1) <= STATE_TEXT_MAX) ++whole;
    EXPECT_EQ(whole, 21);
    for (int i = 0; i < MEMO_COUNT; ++i) EXPECT_EQ(t[i].size(), 127u) << i;
    for (int i = 0; i < DEF_SLOTS; ++i) EXPECT_EQ(t[MEMO_COUNT + i].size(), i < whole ? 127u : 0u) << i;

    syminit();
    state_load();
    EXPECT_FALSE(file_exists());
    for (int i = 1; i <= MEMO_COUNT; ++i) EXPECT_EQ(memo(i).size(), 127u) << i;
    char def[200];
    EXPECT_GT(def_text(whole - 1, def, sizeof def), 0);
    EXPECT_EQ(def_text(whole, def, sizeof def), 0);
}

// Bad files: they stay; the history and the memos are empty afterwards.
TEST_F(StateTest, BadFilesLeaveTheHistoryAndMemosEmpty) {
    const std::string ring = std::string("R\0", 2) + std::string(HIST_SIZE - 2, '\0');
    const std::string good_text = texts({"memo"});
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"cut inside the ring", state_bytes(2, 0, 1, ring, good_text).substr(0, 1000)},
        {"cut after the ring", state_bytes(2, 0, 1, ring, "")},
        {"write position 5000", state_bytes(5000, 0, 1, ring, good_text)},
        {"oldest position 1400", state_bytes(2, 1400, 1, ring, good_text)},
        {"flag 2", state_bytes(2, 0, 2, ring, good_text)},
        {"an unterminated text", state_bytes(2, 0, 1, ring, std::string(41, '\0') + "open")},
        {"a memo of 300 characters", state_bytes(2, 0, 1, ring, texts({std::string(300, 'm')}))},
        {"a DEF text of 128 characters", state_bytes(2, 0, 1, ring, texts({"", "", "", "", "", "", "", "", "", "",
                                                                          std::string(128, 'd')}))},
        {"42 texts of 127 characters", state_bytes(2, 0, 1, ring, [] {
             std::string t;
             for (int i = 0; i < 42; ++i) t += std::string(127, 'z') + '\0';
             return t;
         }())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        syminit();
        hist_add("old line");
        memos.memo[0] = mix_put_string("old memo");
        localhost_write_file(FILE_NAME, c.data);
        state_load();
        EXPECT_EQ(file(), c.data);
        EXPECT_EQ(ledit.hist_nonempty, 0);
        EXPECT_EQ(ledit.hist_write, 0);
        EXPECT_EQ(memo(1), "<none>");
        char def[8];
        EXPECT_EQ(def_text(0, def, sizeof def), 0);
    }
}

// DEF texts are entered from slot 0 without gaps; memos keep their numbers.
TEST_F(StateTest, DefTextsLoadWithoutGaps) {
    localhost_write_file(FILE_NAME, state_bytes(0, 0, 0, std::string(HIST_SIZE, '\0'),
                                                texts({"", "two", "", "", "", "", "", "", "", "", "A 1", "", "B 2"})));
    state_load();
    EXPECT_FALSE(file_exists());
    EXPECT_EQ(memo(1), "<none>");
    EXPECT_EQ(memo(2), "two");
    EXPECT_EQ(def_slot(0), "A 1");
    EXPECT_EQ(def_slot(1), "B 2");
    EXPECT_EQ(def_slot(2), "<none>");
}

// Whatever bytes the ring holds, with valid words, recall stays inside it
// (the sanitizer build watches every access).
TEST_F(StateTest, ARingOfAnyBytesIsRecalledWithoutHarm) {
    std::mt19937 rng(29);
    for (int round = 0; round < 20; ++round) {
        std::string ring(HIST_SIZE, '\0');
        std::uniform_int_distribution<int> byte(0, 3), pos(0, HIST_SIZE - 1);
        for (char& ch : ring) ch = "ab\0\xFF"[byte(rng)];
        syminit();
        localhost_write_file(FILE_NAME, state_bytes(static_cast<u16>(pos(rng)), static_cast<u16>(pos(rng)), 1, ring,
                                                    texts({})));
        state_load();
        ASSERT_EQ(ledit.hist_nonempty, 1);
        char line[EDIT_SIZE];
        ledit.hist_cursor = ledit.hist_write;
        for (int i = 0; i < 50; ++i) hist_recall("", line, i % 3 ? 1 : 0);
        hist_add("after");
        ledit.hist_cursor = ledit.hist_write;
        ASSERT_EQ(hist_recall("", line, 1), 1);
        // What came before the new line is whatever the ring held.
        const std::string got = line;
        EXPECT_LT(got.size(), static_cast<size_t>(EDIT_SIZE));
        EXPECT_EQ(got.substr(got.size() - 5), "after");
    }
}

// The workstation's table with one service changed, installed for the
// life of the object.
class changed_host {
public:
    changed_host() : saved_(host_current()), ops_(*host_current()) {}
    ~changed_host() { host_install(saved_); }
    host_ops& ops() { return ops_; }
    void install() { host_install(&ops_); }

private:
    const host_ops* saved_;
    host_ops ops_;
};

// The reset of the name pool before a load, with a file that cannot be
// written (its folder missing, a full disk) or not read back: the history,
// the memos and the DEF texts stay; the old memo handles do not survive
// into the new pool (a DEF entered after it does not show as memo 1); no
// file is left. EXIT's save tells the same failures.
TEST_F(StateTest, AResetKeepsTheStateWhenTheFileFails) {
    static const char* state_name = FILE_NAME;
    const struct {
        const char* name;
        const char* file;              // the state file's name
        void (*change)(host_ops&);     // the workstation's failure
        msg_no at_exit;                // state_save's answer
    } cases[] = {
        {"the folder missing", "gone/qzn64.dat", nullptr, MSG_UNABLE_TO_CREATE_FILE},
        {"a full disk", FILE_NAME,
         [](host_ops& o) {
             o.write = [](host_fd, const void*, int n) { return n > 100 ? 100 : n; };
         },
         MSG_DISK_FULL},
        {"not read back", FILE_NAME,
         [](host_ops& o) {
             static host_fd (*open)(const char*, int) = nullptr;
             open = host_current()->open;
             o.open = [](const char* path, int mode) {
                 return std::strcmp(path, state_name) == 0 ? HOST_FD_FAIL : open(path, mode);
             };
         },
         static_cast<msg_no>(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        syminit();
        hist_clear();
        copy_bounded(settings.state_file_name, c.file, sizeof settings.state_file_name);
        changed_host host;
        if (c.change) c.change(host.ops());
        host.install();
        hist_add("L sample");
        ASSERT_EQ(mem("1,hello"), 0);
        ASSERT_EQ(def_text_add("IDX 2"), 0);
        sym_clear_all();
        ASSERT_EQ(def_text_add("ABCDEFGHIJ 1234567"), 0);
        EXPECT_EQ(memo(1), "hello");
        EXPECT_EQ(def_slot(0), "IDX 2");
        EXPECT_EQ(def_slot(1), "ABCDEFGHIJ 1234567");
        char line[EDIT_SIZE];
        ledit.hist_cursor = ledit.hist_write;
        ASSERT_EQ(hist_recall("", line, 1), 1);
        EXPECT_STREQ(line, "L sample");
        EXPECT_FALSE(file_exists());
        EXPECT_EQ(state_save(), c.at_exit);
        EXPECT_EQ(file_exists(), c.at_exit == 0);
        std::filesystem::remove(std::filesystem::path(box_.path()) / FILE_NAME);
    }
}

// A link planted at the file's name (the temporary folder is shared): the
// file is made in its place, for its owner only, and what the link named
// stays as it was.
TEST_F(StateTest, ALinkAtTheFileNameIsNeverWrittenThrough) {
    namespace fs = std::filesystem;
    const fs::path victim = fs::path(box_.path()) / "victim", at = fs::path(box_.path()) / FILE_NAME;
    write_text(victim.string(), "victim's bytes");
    fs::create_symlink(victim, at);
    ASSERT_EQ(mem("3,kept"), 0);
    EXPECT_EQ(state_save(), 0);
    EXPECT_EQ(file_text(victim.string()), "victim's bytes");
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
    EXPECT_EQ(fs::status(at).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(texts_of(file())[2], "kept");
}

}  // namespace
