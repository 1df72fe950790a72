// Runs that fail: the program's command line and its inputs (the built
// program run as a child), and conversions whose reader or write fails
// (in the test process). Every failure prints its message, ends with
// status -1 and leaves no output file and no temporary one.
#include "converter/tests/cvt_fixture.h"
#include "tests/support/process.h"
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char BANNER[] = "N64 Debug Info. utiliry ver.2.10\n";

// A big-endian ELF32 file with the named sections (contents of zeros),
// and a section-name table.
std::string tiny_elf(const std::vector<std::string>& sections, u32 first_offset = 0) {
    std::string names(1, '\0');
    std::vector<u32> name_at;
    for (const std::string& s : sections) {
        name_at.push_back(static_cast<u32>(names.size()));
        names += s + '\0';
    }
    const u32 shstr_name = static_cast<u32>(names.size());
    names += std::string(".shstrtab") + '\0';
    const u32 nsec = static_cast<u32>(sections.size()) + 2;
    const u32 shoff = 52, names_off = shoff + nsec * 40;
    std::string f(names_off, '\0');
    u8* p = reinterpret_cast<u8*>(f.data());
    p[0] = 0x7F;
    p[1] = 'E';
    p[2] = 'L';
    p[3] = 'F';
    p[4] = 1;   // 32-bit
    p[5] = 2;   // big-endian
    p[6] = 1;
    put_be16(p + 16, 2);
    put_be16(p + 18, 8);   // MIPS
    put_be32(p + 20, 1);
    put_be32(p + 32, shoff);
    put_be16(p + 40, 52);
    put_be16(p + 46, 40);
    put_be16(p + 48, static_cast<u16>(nsec));
    put_be16(p + 50, static_cast<u16>(nsec - 1));
    for (size_t i = 0; i < sections.size(); ++i) {
        u8* h = p + shoff + (i + 1) * 40;
        put_be32(h, name_at[i]);
        put_be32(h + 4, 1);
        put_be32(h + 16, first_offset ? first_offset : names_off);
        put_be32(h + 20, 96);
    }
    u8* h = p + shoff + (nsec - 1) * 40;
    put_be32(h, shstr_name);
    put_be32(h + 4, 3);
    put_be32(h + 16, names_off);
    put_be32(h + 20, static_cast<u32>(names.size()));
    return f + names;
}

struct RunResult {
    int status;
    std::string out;
};
}  // namespace

class SymcvtRun : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(QZ_BIN_DIR) + "/symcvt"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string log = dir_ / "out.txt";
        Child c = start_process(argv, log, log, false, dir_.path());
        const int st = wait_child(c, 60);
        RunResult r{st, file_text(log)};
        std::remove(log.c_str());
        return r;
    }
    std::string path(const std::string& n) const { return dir_ / n; }
    TempDir dir_{"qzcvtrun"};
};

// Each case: the files made, the arguments, the text after the banner.
TEST_F(SymcvtRun, RefusedRunsLeaveNoFile) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
        std::string says;
    };
    std::string le = tiny_elf({".mdebug"});
    le[5] = 1;
    std::string elf64 = tiny_elf({".mdebug"});
    elf64[4] = 2;
    const std::string usage = "\nUsage: symcvt file\n";
    const std::vector<Case> cases = {
        {"no file", {}, {}, usage},
        {"two files", {{"a.elf", ""}, {"b.elf", ""}}, {"a.elf", "b.elf"}, usage},
        {"only options", {}, {"-g", "-n"}, usage},
        {"unknown option", {{"a.elf", tiny_elf({".mdebug"})}}, {"a.elf", "-x"}, usage},
        {"a lone dash", {{"a.elf", tiny_elf({".mdebug"})}}, {"-", "a.elf"}, usage},
        {"missing input", {}, {"nothing.elf"}, "\nCan't open nothing.elf\n"},
        {"not ELF", {{"p.cof", small_coff()}}, {"p.cof"}, "\np.cof is't ELF format file\n"},
        {"short file", {{"p.elf", "\x7f" "ELF"}}, {"p.elf"}, "\np.elf is't ELF format file\n"},
        {"little-endian", {{"le.elf", le}}, {"le.elf"}, "\nle.elf is't ELF format file\n"},
        {"64-bit", {{"w.elf", elf64}}, {"w.elf"}, "\nw.elf is't ELF format file\n"},
        {"no .mdebug", {{"p.elf", tiny_elf({".text", ".debug"})}}, {"-g", "p.elf"}, "\np.elf is't mdebug format file\n"},
        {"no .debug", {{"p.out", tiny_elf({".text", ".mdebug"})}}, {"p.out"}, "\np.out is't debug format file\n"},
        {"no .debug, upper case", {{"p.OUT", tiny_elf({".line"})}}, {"p.OUT"}, "\np.OUT is't debug format file\n"},
        {"section headers past the end", {{"p.elf", tiny_elf({".mdebug"}).substr(0, 60)}}, {"p.elf"},
         "\n******** Read ERROR **********"},
        {"debug information past the end", {{"p.elf", tiny_elf({".mdebug"}, 0x100000)}}, {"p.elf"},
         "\n********** Invaild debug infomation **********"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, data] : c.files) write_text(path(name), data);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, BANNER + c.says);
        std::vector<std::string> expect;
        for (const auto& f : c.files) expect.push_back(f.first);
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(folder_names(dir_.path()), expect);
        for (const auto& f : c.files) std::remove(path(f.first).c_str());
    }
}

TEST_F(SymcvtRun, AFolderIsNoInput) {
    ASSERT_EQ(mkdir(path("d.elf").c_str(), 0755), 0);
    const RunResult r = run({"d.elf"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, std::string(BANNER) + "\nCan't open d.elf\n");
    rmdir(path("d.elf").c_str());
}

// A named pipe is no program file: the run says so at once instead of
// waiting for a writer that never comes.
TEST_F(SymcvtRun, AFifoIsNoInput) {
    ASSERT_EQ(mkfifo(path("f.elf").c_str(), 0644), 0);
    std::vector<std::string> argv = {std::string(QZ_BIN_DIR) + "/symcvt", "f.elf"};
    const std::string log = dir_ / "out.txt";
    Child c = start_process(argv, log, log, false, dir_.path());
    EXPECT_EQ(wait_child(c, 10), 255);
    EXPECT_EQ(file_text(log), std::string(BANNER) + "\nCan't open f.elf\n");
    std::remove(log.c_str());
    EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"f.elf"});
}

TEST_F(SymcvtRun, AnUnreadableInputDoesNotOpen) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    write_text(path("p.elf"), tiny_elf({".mdebug"}));
    chmod(path("p.elf").c_str(), 0200);
    const RunResult r = run({"p.elf"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, std::string(BANNER) + "\nCan't open p.elf\n");
    EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"p.elf"});
}

// The section-name table's size taken from the file: a table that the
// file does not hold is a read error at once, with nothing allocated for
// it (it was 4 GB of zeros for half a minute, or an abort under a memory
// limit).
TEST_F(SymcvtRun, SizesPastTheFileAreReadErrors) {
    const std::string real = fixture_path("prog/prog-md.elf");
    if (!file_exists(real)) GTEST_SKIP() << "no MIPS fixtures";
    const std::string elf = file_text(real);
    const u8* p = reinterpret_cast<const u8*>(elf.data());
    const u32 shoff = get_be32(p + 32), strndx = get_be16(p + 50);
    struct Case {
        const char* what;
        u32 at, value;   // a field of the section-name table's header
    };
    const Case cases[] = {
        {"size 0xFFFFFFFF", 20, 0xFFFFFFFFu},
        {"size past the end", 20, static_cast<u32>(elf.size())},
        {"offset past the end", 16, 0xFFFFFF00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = elf;
        put_be32(reinterpret_cast<u8*>(bad.data()) + shoff + strndx * 40 + c.at, c.value);
        write_text(path("p.elf"), bad);
        std::vector<std::string> argv = {std::string(QZ_BIN_DIR) + "/symcvt", "p.elf"};
        const std::string log = dir_ / "out.txt";
        Child ch = start_process(argv, log, log, false, dir_.path());
        EXPECT_EQ(wait_child(ch, 10), 255);
        EXPECT_EQ(file_text(log), std::string(BANNER) + "\n******** Read ERROR **********");
        std::remove(log.c_str());
        EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"p.elf"});
    }
}

// An output name that is the input itself (symcvt of a program file named
// p.dqz, or of a link to the output) is refused: both files stay.
TEST_F(SymcvtRun, TheInputIsNeverItsOwnOutput) {
    const std::string real = fixture_path("prog/prog-md.elf");
    if (!file_exists(real)) GTEST_SKIP() << "no MIPS fixtures";
    const std::string elf = file_text(real);
    write_text(path("p.dqz"), elf);
    RunResult r = run({"p.dqz"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, std::string(BANNER) + "\nCan't creat p.dqz");
    EXPECT_EQ(file_text(path("p.dqz")), elf);
    EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"p.dqz"});
    // A hard link to the input under the output's name.
    ASSERT_EQ(link(path("p.dqz").c_str(), path("q.elf").c_str()), 0);
    std::remove(path("p.dqz").c_str());
    ASSERT_EQ(link(path("q.elf").c_str(), path("q.dqz").c_str()), 0);
    r = run({"q.elf"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, std::string(BANNER) + "\nCan't creat q.dqz");
    EXPECT_EQ(file_text(path("q.elf")), elf);
    EXPECT_EQ(folder_names(dir_.path()), (std::vector<std::string>{"q.dqz", "q.elf"}));
}

// Under a size limit on files the output cannot be written whole: a write
// error, and no temporary file left behind (the run used to die of
// SIGXFSZ with no word).
TEST_F(SymcvtRun, AFileSizeLimitIsAWriteError) {
    const std::string real = fixture_path("prog/prog-md.elf");
    if (!file_exists(real)) GTEST_SKIP() << "no MIPS fixtures";
    write_text(path("p.elf"), file_text(real));
    const std::string sh = "ulimit -f 4; exec " + std::string(QZ_BIN_DIR) + "/symcvt p.elf";
    const std::string log = dir_ / "out.txt";
    Child ch = start_process({"bash", "-c", sh}, log, log, false, dir_.path());
    EXPECT_EQ(wait_child(ch, 30), 255);
    EXPECT_EQ(file_text(log), std::string(BANNER) + "\n******** Write ERROR **********");
    std::remove(log.c_str());
    EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"p.elf"});
}

// Every signal that ends the run by default removes the temporary file
// first: the converter's handler is installed for each (checked in a child
// of the test, whose handlers it may change).
TEST(SymcvtSignals, EveryEndingSignalIsHandled) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        cvt_cleanup_on_signals();
        struct sigaction int_sa {};
        sigaction(SIGINT, nullptr, &int_sa);
        int bad = 0;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                        SIGPROF}) {
            struct sigaction sa {};
            sigaction(sig, nullptr, &sa);
            if (sa.sa_handler != int_sa.sa_handler || sa.sa_handler == SIG_DFL) bad = sig;
        }
        struct sigaction fs {};
        sigaction(SIGXFSZ, nullptr, &fs);
        if (fs.sa_handler != SIG_IGN) bad = SIGXFSZ;
        _exit(bad);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "signal " << WEXITSTATUS(st) << " is not handled";
}

// ---------------------------------------------------------------- in the test process

TEST_F(CvtTest, FullTablesGiveNoFile) {
    CoffWriter w;
    w.secs.push_back({".text", 0x80001000, std::string(16, '\0'), STYP_TEXT});
    for (int i = 0; i < 700; ++i)
        w.syms.push_back({"g" + std::to_string(i), 0x80001000u + 4 * i, 1, coff_type(4), C_EXT, {}});
    put("big.cof", w.build());
    StoreConfig one = CONVERTER_LIMITS;
    one.sym_blocks = 1;                // 682 records
    store_use_limits(one);
    EXPECT_EQ(convert("big.cof"), CVT_FAILED);
    EXPECT_EQ(output(), "\n********** Memory full **********");
    EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"big.cof"});

    start_converter();                 // the converter's own limits take them all
    EXPECT_EQ(convert("big.cof"), 0) << output();
    EXPECT_TRUE(file_exists(path("big.dqz")));
}

TEST_F(CvtTest, IllegalInputGivesNoFile) {
    const char* fixtures[] = {"bytes/coff_bad_nscns.out", "bytes/coff_truncated.out", "bytes/coff_bad_strx.out"};
    int tried = 0;
    for (const char* f : fixtures) {
        SCOPED_TRACE(f);
        if (!put_fixture(f, "bad.cof")) continue;
        start_converter();
        const std::string before = output();
        cvt.msc = MSC_XS;
        const int r = cvt_convert(path("bad.cof"), read_coff);
        if (r == 0) {                  // a reader that took it (not every fixture spoils the symbols)
            std::remove(path("bad.dqz").c_str());
            continue;
        }
        ++tried;
        EXPECT_EQ(output().substr(before.size()), "\n********** Invaild debug infomation **********");
        EXPECT_EQ(folder_names(dir_.path()), std::vector<std::string>{"bad.cof"});
    }
    if (!tried) GTEST_SKIP() << "no MIPS fixtures";
}

// A reader that asks the size of a descriptor of no known kind.
TEST_F(CvtTest, InvalidDescriptorGivesNoFile) {
    cvt.msc = MSC_XS;
    const int r = cvt_convert(path("x.cof"), [](const char*) {
        symset("_g", 0x80000000, 0x82);
        u32 n = 0;
        chain_new(&n);
        const u8 d[] = {'Q', 1, 2};
        chain_store(n, d, sizeof d);
        chain_size(n);
        return 0;
    });
    EXPECT_EQ(r, CVT_FAILED);
    EXPECT_EQ(output(), "\n********** Invaild debug infomation **********");
    EXPECT_TRUE(folder_names(dir_.path()).empty());
}

TEST_F(CvtTest, FailedReadersGiveNoFile) {
    struct Case {
        int result;
        const char* says;
    };
    const Case cases[] = {
        {LOAD_ILLEGAL, "\n********** Invaild debug infomation **********"},
        {LOAD_FULL, "\n********** Memory full **********"},
        {LOAD_WINDOW_SMALL, "\n********** Memory full **********"},
    };
    static int result;
    for (const Case& c : cases) {
        start_converter();
        const std::string before = output();
        result = c.result;
        cvt.msc = MSC_XS;
        EXPECT_EQ(cvt_convert(path("x.cof"), [](const char*) {
                      symset("_g", 0x80000000, 0x82);
                      return result;
                  }),
                  CVT_FAILED);
        EXPECT_EQ(output().substr(before.size()), c.says);
        EXPECT_TRUE(folder_names(dir_.path()).empty());
    }
}

TEST_F(CvtTest, OutputThatCannotBeMadeLeavesNothing) {
    put("small.cof", small_coff());
    cvt.msc = MSC_XS;
    EXPECT_EQ(cvt_convert(path("small.cof"), read_coff), 0);
    EXPECT_EQ(cvt_write(path("no/such/folder/x.dqz")), CVT_FAILED);
    EXPECT_EQ(output(), "\nCan't creat " + path("no/such/folder/x.dqz"));
    // The output's name taken by a folder: the rename fails, the temporary goes.
    ASSERT_EQ(mkdir(path("taken.dqz").c_str(), 0755), 0);
    ASSERT_NE(mkdir(path("taken.dqz/inside").c_str(), 0755), -1);
    EXPECT_EQ(cvt_write(path("taken.dqz")), CVT_FAILED);
    EXPECT_EQ(folder_names(dir_.path()), (std::vector<std::string>{"small.cof", "small.dqz", "taken.dqz"}));
    rmdir(path("taken.dqz/inside").c_str());
    rmdir(path("taken.dqz").c_str());
}

TEST_F(CvtTest, OutputModeIsTheUsersUmaskOf0666) {
    put("small.cof", small_coff());
    const mode_t old = umask(027);
    const int r = convert("small.cof");
    umask(old);
    ASSERT_EQ(r, 0);
    struct stat st {};
    ASSERT_EQ(stat(path("small.dqz").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The input stays as it was, and the converter's host opens files for
// reading only.
TEST_F(CvtTest, InputIsOnlyRead) {
    put("small.cof", small_coff());
    chmod(path("small.cof").c_str(), 0444);
    ASSERT_EQ(convert("small.cof"), 0) << output();
    EXPECT_EQ(file_text(path("small.cof")), small_coff());
    EXPECT_EQ(h_open(path("small.cof").c_str(), 1), HOST_FD_FAIL);
    EXPECT_EQ(h_open(path("small.cof").c_str(), 2), HOST_FD_FAIL);
    EXPECT_EQ(h_create(path("new.dqz").c_str()), HOST_FD_FAIL);
    const host_fd h = h_open(path("small.cof").c_str(), 0);
    EXPECT_NE(h, HOST_FD_FAIL);
    h_close(h);
}

// ---------------------------------------------------------------- names

TEST(CvtNames, ModeAndOutputFromTheBaseName) {
    struct Case {
        const char* in;
        int msc;
        const char* out;
    };
    const Case cases[] = {
        {"prog.out", MSC_XG, "prog.dqz"},
        {"prog.OUT", MSC_XG, "prog.dqz"},
        {"prog.Out", MSC_XG, "prog.dqz"},
        {"prog.elf", MSC_XS, "prog.dqz"},
        {"prog", MSC_XS, "prog.dqz"},
        {"x.y.out", MSC_XS, "x.dqz"},
        {"dir.d/prog", MSC_XS, "dir.d/prog.dqz"},
        {"dir.out/prog", MSC_XS, "dir.out/prog.dqz"},
        {"a.b/c.d/x.out", MSC_XG, "a.b/c.d/x.dqz"},
        {"dos.d\\x.out", MSC_XG, "dos.d\\x.dqz"},
        {".out", MSC_XG, ".dqz"},
        {"prog.outx", MSC_XS, "prog.dqz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cvt_mode_of(c.in), c.msc) << c.in;
        EXPECT_EQ(cvt_out_name(c.in), c.out) << c.in;
    }
}
