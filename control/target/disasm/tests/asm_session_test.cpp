// The assemblers in whole sessions on the simulated target: the A command
// typed and from a macro file, its words in target memory beside GNU as's,
// its refusals; monitor-assemble mode's image beside GNU as + ld + objcopy,
// its listing and its error lines.
#include "control/target/disasm/tests/gnu_as.h"
#include "tests/support/harness.h"
#include "tests/support/screen.h"
#include "platform/sim/control/simtest.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string fixture_dir = std::string(QZ_SOURCE_DIR) + "/tests/fixtures/asm/";

// The bytes of RDRAM from the physical address.
std::string rdram(u32 phys, u32 n) {
    std::string s(n, '\0');
    qzsim::sim_peek(qzsim::MEM_RDRAM, phys, reinterpret_cast<u8*>(s.data()), n);
    return s;
}

// The same image with the bytes of each word in the opposite order (the
// monitor-assemble image holds each word least significant byte first).
std::string swapped_words(std::string s) {
    for (size_t i = 0; i + 4 <= s.size(); i += 4) {
        std::swap(s[i], s[i + 3]);
        std::swap(s[i + 1], s[i + 2]);
    }
    return s;
}

// GNU's image cut to n bytes; what lies beyond must be its section padding.
std::string gnu_cut(const std::string& image, size_t n) {
    EXPECT_GE(image.size(), n);
    EXPECT_LT(image.size(), n + 16);
    for (size_t i = n; i < image.size(); ++i) EXPECT_EQ(image[i], 0) << "padding at " << i;
    return image.substr(0, n);
}

std::vector<std::string> file_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// ---------------------------------------------------------------- A

// A session of A commands; what they wrote at the pieces (offset and
// size from 0x80001000) is compared with GNU as's image of the lines.
struct ARun {
    RunResult r;
    std::string memory, wanted;
    void go(const std::string& keys, const std::vector<std::pair<std::string, std::string>>& files,
            const std::vector<std::pair<u32, u32>>& pieces, const std::vector<std::string>& gnu) {
        Sandbox sb;
        RunSetup s;
        s.ems = true;
        s.lines = 79;
        s.keys = keys + "EXIT\n";
        s.files = files;
        s.inspect = [&] {
            for (const auto& [at, n] : pieces) memory += rdram(0x1000 + at, n);
        };
        r = sb.run(s);
        ASSERT_EQ(r.code, 0) << r.screen_text();
        if (!gnu_as_present()) return;
        std::string err;
        const std::string image = gnu_image(gnu, "-mips2", 0x80001000, &err);
        ASSERT_FALSE(image.empty()) << err;
        for (const auto& [at, n] : pieces) wanted += image.substr(at, n);
    }
};

TEST(AssembleCommand, TypedLinesOfEveryFormLandAsGnuAsAssemblesThem) {
    // Code, a line that fails and is asked again, labels and '=' lines,
    // every comment form. Each row of code is rewritten with its address
    // and the word read back.
    ARun a;
    a.go("A 80001000\n"
         "addiu sp,sp,-18\n"
         "foo r1\n"
         "start:\n"
         " lw ra,(sp) ; load\n"
         "sw r1,-8(sp) -- store\n"
         "beq r1,r0,start # back\n"
         "count = 3 // three\n"
         "addiu r2,r0,count\n"
         "addiu r3,r0,4 * 2\n"
         "\n",
         {}, {{0x000, 0x18}},
         {"addiu $29,$29,-0x18", "start: lw $31,0($29)", "sw $1,-8($29)", "beq $1,$0,start", "addiu $2,$0,3",
          "addiu $3,$0,4"});
    EXPECT_EQ(output_of(a.r.screen_text(), "A 80001000"),
              "80001000 27BDFFE8               addiu sp,sp,-18\n"
              "80001004                        foo r1\n"
              "?\n"
              "80001004                        start:\n"
              "80001004 8FBF0000                lw ra,(sp) ; load\n"
              "80001008 AFA1FFF8               sw r1,-8(sp) -- store\n"
              "8000100C 1020FFFD               beq r1,r0,start # back\n"
              "80001010                        count = 3 // three\n"
              "80001010 24020003               addiu r2,r0,count\n"
              "80001014 24030004               addiu r3,r0,4 * 2\n"
              "80001018\n");
    if (!gnu_as_present()) GTEST_SKIP() << "no mips-linux-gnu-as";
    EXPECT_EQ(a.memory, a.wanted);
}

TEST(AssembleCommand, DataLinesAndNewAddressesLandAsGnuAsAssemblesThem) {
    // An A without an address goes on where the last one ended.
    ARun a;
    a.go("start=80001004\n"
         "A 80001018\n"
         "nop\n"
         ".\n"
         "A\n"
         "DD 11,22,33\n"
         "/80001100\n"
         "jal start\n"
         "ORG 80001200\n"
         "nop\n"
         ".\n",
         {}, {{0x018, 0x10}, {0x100, 4}, {0x200, 4}},
         {".org 4", "start:", ".org 0x18", "nop", ".word 0x11,0x22,0x33", ".org 0x100", "jal start", ".org 0x200",
          "nop"});
    EXPECT_EQ(output_of(a.r.screen_text(), "A"),
              "8000101C                        DD 11,22,33\n"
              "80001028                        /80001100\n"
              "80001100 0C000401               jal start\n"
              "80001104                        ORG 80001200\n"
              "80001200 00000000               nop\n"
              "80001204                        .\n");
    if (!gnu_as_present()) GTEST_SKIP() << "no mips-linux-gnu-as";
    EXPECT_EQ(a.memory, a.wanted);
}

TEST(AssembleCommand, MacroFileLinesLandAsGnuAsAssemblesThem) {
    ARun a;
    a.go("<more.mcr\n",
         {{"more.mcr", "A 80001300\nback:\njr ra\nDD 5,back\nbreak 3 ; code 3\nbeq r0,r0,back\n\n"}},
         {{0x300, 0x14}},
         {".org 0x300", "back: jr $31", ".word 5,back", "break 3", "beq $0,$0,back"});
    EXPECT_NE(a.r.screen_text().find("80001310 1000FFFB"), std::string::npos) << a.r.screen_text();
    if (!gnu_as_present()) GTEST_SKIP() << "no mips-linux-gnu-as";
    EXPECT_EQ(a.memory, a.wanted);
}

TEST(AssembleCommand, MisalignedStartAndVerifyErrorEndTheCommand) {
    Sandbox sb;
    RunSetup s;
    s.lines = 79;
    // Writes to 0x80001404 and above fail in the monitor.
    s.sim = [](qzsim::SimSettings& c) {
        c.fault_mon_fail_first = 0x80001404;
        c.fault_mon_fail_last = 0x800014FF;
    };
    s.keys = "A 80001402\n"
             "A 80001400\n"
             "addiu r1,r0,1\n"
             "addiu r1,r0,2\n"
             "A\n"
             "DD 1,2\n"
             "EXIT\n";
    RunResult r = sb.run(s);
    ASSERT_EQ(r.code, 0) << r.screen_text();
    const std::string screen = r.screen_text();
    EXPECT_EQ(output_of(screen, "A 80001402"), english(MSG_ILLEGAL_ADDRESS).substr(1) + "\n");
    // The second word fails: message 8, and the next line is a command again.
    EXPECT_EQ(output_of(screen, "A 80001400"),
              "80001400 24010001               addiu r1,r0,1\n"
              "80001404                        addiu r1,r0,2\n" +
                  english(MSG_VERIFY_ERROR).substr(1) + "\n");
    // An A without an address goes on where the last one stopped; a DD
    // line that fails verification ends it too.
    EXPECT_EQ(output_of(screen, "A"), "80001404                        DD 1,2\n" + english(MSG_VERIFY_ERROR).substr(1) + "\n");
}

// ---------------------------------------------------------------- -M, -ML

struct AsmRun {
    Sandbox sb;
    RunResult r;
    std::string image;
    bool image_made = false;
    void go(const std::string& mode, const std::string& source, const std::string& name = "prog.s") {
        RunSetup s;
        s.ems = true;
        s.args = {mode, name};
        s.files = {{name, source}};
        r = sb.run(s);
        image_made = file_exists(sb.dir() + "/prog.kqz");
        image = file_text(sb.dir() + "/prog.kqz");
    }
};

const std::string banner = "\nQZ Debugger monitor assembler\nassembles a source file into a monitor image\n";

TEST(MonitorAssemble, ImageEqualsGnuAsWithEachWordLeastSignificantByteFirst) {
    if (!gnu_as_present()) GTEST_SKIP() << "no mips-linux-gnu-as";
    const std::string source = file_text(fixture_dir + "monitor.s");
    ASSERT_FALSE(source.empty());
    std::string err;
    const std::string gnu = gnu_image(file_lines(file_text(fixture_dir + "monitor_gnu.s")), "-mips2", 0, &err);
    ASSERT_FALSE(gnu.empty()) << err;
    // LF and CR LF line ends alike.
    std::string crlf;
    for (char c : source) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& text : {source, crlf}) {
        AsmRun a;
        a.go("-M", text);
        EXPECT_EQ(a.r.code, 0) << a.r.messages;
        EXPECT_EQ(a.r.messages, banner);
        EXPECT_EQ(a.image.size(), 0x13Cu);
        EXPECT_EQ(swapped_words(a.image), gnu_cut(gnu, a.image.size()));
    }
}

TEST(MonitorAssemble, ListingSendsEachLineOfTheSecondPass) {
    AsmRun a;
    a.go("-ML", file_text(fixture_dir + "monitor.s"));
    EXPECT_EQ(a.r.code, 0);
    EXPECT_EQ(a.r.messages, banner + file_text(fixture_dir + "monitor.lst"));
    EXPECT_EQ(a.image.size(), 0x13Cu);
}

TEST(MonitorAssemble, ImageNameTakesKqzForTheSuffixOfItsBaseName) {
    const struct {
        const char* source;
        const char* image;
    } cases[] = {{"prog", "prog.kqz"}, {"prog.x.s", "prog.kqz"}, {"d.1/prog.s", "d.1/prog.kqz"}};
    for (const auto& c : cases) {
        Sandbox sb;
        RunSetup s;
        s.args = {"-M", c.source};
        s.files = {{c.source, "nop\n"}};
        const RunResult r = sb.run(s);
        EXPECT_EQ(r.code, 0) << c.source << r.messages;
        EXPECT_EQ(file_text(sb.dir() + "/" + c.image), std::string(4, '\0')) << c.source;
    }
}

struct ErrorCase {
    const char* name;
    std::string source;
    std::string messages;              // after the banner
    int code = 1;
};

TEST(MonitorAssemble, ABadLineSendsItsPassAndLineAndWritesNoImage) {
    const ErrorCase cases[] = {
        {"immediate", "nop\nx = 1\n  addiu r1,r0,-40000 ; too small\nnop\n",
         "\r\n !!Error!! Pass=1 Line=3 :  addiu r1,r0,-40000 ; too small"},
        {"undefined in pass 2", "beq r0,r0,nowhere\nnop\n", "\r\n !!Error!! Pass=2 Line=1 :beq r0,r0,nowhere"},
        {"label with a blank after the colon", "here: \nnop\n", "\r\n !!Error!! Pass=1 Line=1 :here: "},
        {"ORG below", "nop\nnop\nORG 4\n", "\r\n !!Error!! Pass=1 Line=3 :ORG 4"},
        {"ORG misaligned", "ORG 6\nnop\n", english(MSG_ILLEGAL_ADDRESS)},
        {"beyond the image", "ORG 65532\nnop\nnop\n", "\r\n !!Error!! Pass=1 Line=3 :nop"},
        {"bad DD list", "DD 1,,2\nnop\n", english(MSG_ILLEGAL_DATA)},
        {"line too long", "nop ;" + std::string(130, 'x') + "\n", "\r\n !!Error!! Pass=1 Line=1 :nop ;" + std::string(122, 'x')},
    };
    for (const ErrorCase& c : cases) {
        AsmRun a;
        a.go("-ML", c.source);
        EXPECT_EQ(a.r.code, c.code) << c.name;
        EXPECT_EQ(a.r.messages, banner + c.messages) << c.name;
        EXPECT_FALSE(a.image_made) << c.name;
    }
}

TEST(MonitorAssemble, EdgeCasesOfTheBatchForm) {
    const struct {
        const char* name;
        std::string source;
        std::string image;             // in target order: each word least significant byte first
    } cases[] = {
        // A label ENDLOOP: is a label, END (any case, after blanks) ends the pass.
        {"ENDLOOP", "ENDLOOP:\nj ENDLOOP\n  end ; here\nnop\n", std::string("\0\0\0\x08", 4)},
        {"END as a word", "nop\nEND\nnop\n", std::string(4, '\0')},
        // A DD line with three values writes three words and advances by three.
        {"DD", "DD 1,2,3\nbreak\n", std::string("\1\0\0\0\2\0\0\0\3\0\0\0\x0D\0\0\0", 16)},
        // In pass 1 a branch to a label further down assembles.
        {"forward", "beq r0,r0,down\ndown:\n", std::string("\0\0\0\x10", 4)},
        // "*" after a blank cuts the line: 4 * 2 is 4.
        {"star", "addiu r1,r0,4 * 2\n", std::string("\4\0\1\x24", 4)},
        // No code: an empty image.
        {"empty", "# nothing\n\n", ""},
    };
    for (const auto& c : cases) {
        AsmRun a;
        a.go("-M", c.source);
        EXPECT_EQ(a.r.code, 0) << c.name << a.r.messages;
        EXPECT_TRUE(a.image_made) << c.name;
        EXPECT_EQ(a.image, c.image) << c.name;
    }
}

TEST(MonitorAssemble, MissingSourceIsReported) {
    Sandbox sb;
    RunSetup s;
    s.args = {"-M", "nosuch.s"};
    const RunResult r = sb.run(s);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.messages, banner + english(MSG_FILE_NOT_FOUND));
}

}  // namespace
