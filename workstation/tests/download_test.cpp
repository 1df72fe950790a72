// The terminal's side of the download against a scripted service on a
// socket pair, and the check of the file before any connection.
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include "tests/support/files.h"
#include "tests/support/wirebytes.h"
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qzterm;

namespace {
// What the scripted service does and what it saw.
struct Script {
    int answer = DOWN_MAIN;
    int creat_code = 0;
    int status = 0;
    bool drop_after_options = false;
};
// The starting values stand for "never received". A size of -2 is told apart from the -1 that the
// terminal itself sends when it cannot open the file, and -1 in win or mss cannot come from two
// unsigned bytes.
struct Seen {
    std::string options;
    int win = -1, mss = -1;
    std::int32_t size = -2;
    std::string data;
};

// Plays one download in fixed order: options, answer, the optional window and segment sizes, file
// size, data, status. A short read ends it early and leaves the remaining fields of seen at their
// starting values, so a test can tell how far the terminal got.
void service(int fd, Script sc, Seen& seen) {
    bytes l = read_some(fd, 2);
    if (l.size() < 2) return;
    // The length word counts the closing NUL: "-tab 4 -J" has 9 characters and is announced as 10.
    // The local opt hides the global settings of the same name.
    bytes opt = read_some(fd, static_cast<std::size_t>((l[0] << 8) | l[1]));
    if (!opt.empty() && opt.back() == 0) seen.options.assign(opt.begin(), opt.end() - 1);
    // Returning here makes the thread in run close its end, so the terminal reads an end of stream
    // where it expects the answer: "data recv err 0".
    if (sc.drop_after_options) return;
    bytes a = be16(sc.answer);
    // Only this answer is followed by a second word, the error code; the terminal reports it and
    // still sends the main file.
    if (sc.answer == DOWN_CREAT_ERR) a = cat({a, be16(sc.creat_code)});
    (void)!write(fd, a.data(), a.size());
    // Both sizes come as big-endian words, so an unset -1 arrives as FF FF and is seen as 0xFFFF.
    // A zero word goes back before the file size is read.
    if (sc.answer == DOWN_ALT_TCP) {
        bytes w = read_some(fd, 4);
        if (w.size() == 4) {
            seen.win = (w[0] << 8) | w[1];
            seen.mss = (w[2] << 8) | w[3];
        }
        (void)!write(fd, be16(0).data(), 2);
    }
    bytes s = read_some(fd, 4);
    if (s.size() < 4) return;
    // The size is signed: FF FF FF FF becomes -1. The first byte is widened to unsigned before its
    // shift by 24, since a value of 128 or more would not fit an int.
    seen.size = static_cast<std::int32_t>((std::uint32_t(s[0]) << 24) | (s[1] << 16) | (s[2] << 8) | s[3]);
    // After a negative size neither data nor status follows. A size of 0 does go on, with no data
    // but with a status.
    if (seen.size < 0) return;
    bytes d = read_some(fd, static_cast<std::size_t>(seen.size));
    seen.data.assign(d.begin(), d.end());
    (void)!write(fd, be16(sc.status).data(), 2);
}

class Download : public ::testing::Test {
protected:
    void SetUp() override {
        term_reset();
        // The literal is split because a hex escape takes every hex digit after it, and E is one.
        // The explicit length is 1 + 16 = 17 bytes.
        write_text(dir + "/prog", std::string("\x7F" "ELF main program", 17));
        // The alternative is found by adding _2 to the name. "empty" has no such partner, which
        // gives the row of the missing alternative its open error.
        write_text(dir + "/prog_2", "alternative");
        write_text(dir + "/empty", "");
    }
    void TearDown() override {
        term_reset();
    }
    // The service needs a thread of its own because both ends block on each other's bytes. The
    // socket pair is checked with EXPECT, as ASSERT cannot be used in a function that returns a
    // value.
    int run(const std::string& name, const std::string& options, Script sc, Seen& seen) {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        std::thread t([&] {
            service(sv[1], sc, seen);
            close(sv[1]);
        });
        int rc = program_down(sv[0], dir + "/" + name, options);
        // Closing before the join matters: after the unknown answer 7 the service still waits for
        // a size, and only the end of the stream lets it return. seen may be read once the join is
        // done.
        close(sv[0]);
        t.join();
        return rc;
    }
    TempDir sandbox;
    // Must stay below sandbox: members are initialised in the order of declaration, and this one
    // copies the path of the folder.
    const std::string dir = sandbox.path();
};

TEST_F(Download, AnswersOfTheServiceChooseWhatIsSent) {
    struct Row {
        const char* what;
        const char* file;
        Script sc;
        // The sizes go out only after DOWN_ALT_TCP; the row with 100 and 200 under DOWN_ALT
        // therefore expects the service to see neither.
        int win, mss;  // options
        int rc;
        std::int32_t size;
        std::string data;
        int seen_win, seen_mss;
        const char* message;
    } rows[] = {
        {"main file", "prog", {DOWN_MAIN, 0, 0, false}, -1, -1, 0, 17, std::string("\x7F" "ELF main program", 17), -1, -1, ""},
        {"alternative", "prog", {DOWN_ALT, 0, 0, false}, 100, 200, 0, 11, "alternative", -1, -1, ""},
        {"alternative with sizes unset", "prog", {DOWN_ALT_TCP, 0, 0, false}, -1, -1, 0, 11, "alternative", 0xFFFF, 0xFFFF, ""},
        {"alternative with sizes", "prog", {DOWN_ALT_TCP, 0, 0, false}, 8192, 1460, 0, 11, "alternative", 8192, 1460, ""},
        {"create error goes on", "prog", {DOWN_CREAT_ERR, 2, 0, false}, -1, -1, 0, 17, std::string("\x7F" "ELF main program", 17), -1, -1,
         "VELDRAN Server File Creat error 2\n"},
        {"alternative missing", "empty", {DOWN_ALT, 0, 0, false}, -1, -1, -1, -1, "", -1, -1, "open error"},
        {"empty file", "empty", {DOWN_MAIN, 0, 0, false}, -1, -1, 0, 0, "", -1, -1, ""},
        {"refused at the end", "prog", {DOWN_MAIN, 0, 1, false}, -1, -1, -1, 17, std::string("\x7F" "ELF main program", 17), -1, -1, ""},
        {"unknown answer", "prog", {7, 0, 0, false}, -1, -1, -1, -2, "", -1, -1, "VELDRAN Server answer 7 unknown\n"},
        {"dropped connection", "prog", {DOWN_MAIN, 0, 0, true}, -1, -1, -1, -2, "", -1, -1, "data recv err 0\n"},
    };
    for (const Row& row : rows) {
        opt.tcp_win_size = row.win;
        opt.tcp_mss_size = row.mss;
        Seen seen;
        testing::internal::CaptureStderr();
        int rc = run(row.file, "-tab 4 -J", row.sc, seen);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, row.rc) << row.what;
        EXPECT_EQ(seen.options, "-tab 4 -J") << row.what;
        EXPECT_EQ(seen.size, row.size) << row.what;
        EXPECT_EQ(seen.data, row.data) << row.what;
        EXPECT_EQ(seen.win, row.seen_win) << row.what;
        EXPECT_EQ(seen.mss, row.seen_mss) << row.what;
        EXPECT_NE(err.find(row.message), std::string::npos) << row.what << ": " << err;
    }
}

// A refusal after the file is named in one line with the service's status.
TEST_F(Download, RefusalIsNamedWithTheStatus) {
    struct Row {
        // A status without a text of its own, such as 7, is still named by its number. The word is
        // read as signed, so FF FF is shown as -1.
        int status;
        const char* line;
    } rows[] = {
        {DOWN_ST_TRANSFER, "VELDRAN Server refused the program: transfer failed (status 1)\n"},
        {DOWN_ST_UNTRUSTED, "VELDRAN Server refused the program: not trusted (status 2)\n"},
        {DOWN_ST_TOO_LARGE, "VELDRAN Server refused the program: too large (status 3)\n"},
        {DOWN_ST_STORE, "VELDRAN Server refused the program: cannot store the program (status 4)\n"},
        {7, "VELDRAN Server refused the program (status 7)\n"},
        {-1, "VELDRAN Server refused the program (status -1)\n"},
        {DOWN_ST_OK, ""},
    };
    for (const Row& row : rows) {
        Seen seen;
        Script sc;
        sc.status = row.status;
        testing::internal::CaptureStderr();
        int rc = run("prog", "", sc, seen);
        // The whole error output is compared, so a second line would fail the row as well.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.line) << row.status;
        EXPECT_EQ(rc, row.status == DOWN_ST_OK ? 0 : -1) << row.status;
    }
}

TEST_F(Download, EmptyOptionsGoAsALoneNul) {
    Seen seen;
    // The default script accepts the main file with status 0, so a result of 0 shows that the
    // exchange ran to its end without options.
    EXPECT_EQ(run("prog", "", Script{}, seen), 0);
    EXPECT_EQ(seen.options, "");
}

TEST_F(Download, OnlyAnExecutableIsOffered) {
    write_text(dir + "/dos.exe", "MZ\x90\x00 old program");
    // Two bytes that begin like the four-byte ELF mark but stop short of it.
    write_text(dir + "/short", "\x7F" "E");
    struct Row {
        const char* file;
        int rc;
        const char* message;
    } rows[] = {
        {"prog", 0, ""},
        {"dos.exe", -1, "is not control program\n"},
        {"short", -1, "is not control program\n"},
        {"missing", -1, "open error\n"},
    };
    for (const Row& row : rows) {
        testing::internal::CaptureStderr();
        // Only a path is handed over; the check of the file needs no socket and no service.
        EXPECT_EQ(down_check(dir + "/" + row.file), row.rc) << row.file;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(row.message), std::string::npos) << row.file;
    }
}

TEST(CommandLine, SplitsTheFileNameFromItsOptions) {
    settings_defaults();
    opt.command_line = "nkqzvr  -tab 4   -J ";
    std::string name, options;
    // Runs of blanks shrink to one and those at the end go, while the first word becomes the file
    // name.
    split_command_line(name, options);
    EXPECT_EQ(name, "nkqzvr");
    EXPECT_EQ(options, "-tab 4 -J");
    opt.command_line = "qz";
    // The same strings are passed again, so the options of the first call must be cleared when the
    // line has none.
    split_command_line(name, options);
    EXPECT_EQ(name, "qz");
    EXPECT_EQ(options, "");
}
}  // namespace
