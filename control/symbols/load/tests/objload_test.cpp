// obj_load: the choice of reader by name and contents, the ".dqz" and
// ".sgi" companions, handles on every path, and the start address.
#include "control/symbols/load/tests/coff_writer.h"
#include "control/symbols/load/tests/load_fixture.h"
#include "control/target/target_state.h"

namespace {

// A COFF program of one code section and a global "_start" at its second word.
std::string small_coff() {
    CoffWriter w;
    w.secs.push_back({".text", 0x80000400, std::string("\x27\xBD\xFF\xE8\x00\x00\x00\x00", 8), STYP_TEXT});
    w.sym("_start", 0x80000404, 1, 0, C_EXT);
    return w.build();
}

TEST_F(LoadTest, DqzCompanionIsReadInsteadOfTheProgram) {
    put("prog.OUT", small_coff());
    put("prog.dqz", "not a symbol file");
    const int handles = free_handles();
    EXPECT_EQ(load("prog.OUT"), LOAD_ILLEGAL);   // the companion's reader, given a bad file
    EXPECT_TRUE(written().bytes.empty());
    EXPECT_EQ(free_handles(), handles);
    localhost_write_file("prog.dqz", "");
    std::remove((dir_ / "prog.dqz").c_str());
    EXPECT_EQ(load("prog.OUT"), LOAD_OK);
    EXPECT_EQ(last_name, "prog.OUT");
    EXPECT_EQ(written().bytes.size(), 8u);
}

TEST_F(LoadTest, RomImageModeFallsBackToTheSgiCompanion) {
    put("game.sgi", small_coff());
    put("rom", small_coff());
    struct {
        int elf_mode;
        const char* name;
        int result;
        const char* opened;
        int msc;
    } cases[] = {
        {1, "game.out", LOAD_OK, "game.sgi", 5},
        {1, "rom.sgi", LOAD_OK, "rom", 5},
        {1, "game.sgi", LOAD_ILLEGAL, "game.sgi", 4},   // found at once: read as ECOFF, which it is not
        {1, "none.out", LOAD_NO_FILE, "", 5},
        {1, "a.bc", LOAD_NO_FILE, "", 4},
        {1, "x.o", LOAD_NO_FILE, "", 4},       // shorter than 5
        {0, "game.out", LOAD_NO_FILE, "", 16},
    };
    for (const auto& c : cases) {
        settings.msc = MSC_ASSEMBLER;
        ldr.elf_load_mode = c.elf_mode;
        EXPECT_EQ(load(c.name, 0), c.result) << c.name;   // msc 4 takes the .mdebug reader
        if (c.result != LOAD_NO_FILE) {
            EXPECT_EQ(last_name, c.opened) << c.name;
        }
        EXPECT_EQ(settings.msc, c.msc) << c.name;
    }
    ldr.elf_load_mode = 0;
}

TEST_F(LoadTest, AFailedOpenClosesTheOthers) {
    put("prog.out", small_coff());
    std::vector<host_fd> held;
    put("probe", "x");
    for (int i = 0; i < LOCALHOST_FILES - 3; ++i) held.push_back(h_open("probe", 0));
    // The file is there: an open that fails is no missing file.
    EXPECT_EQ(load("prog.out"), LOAD_OPEN_FAILED);
    EXPECT_EQ(free_handles(), 3);
    EXPECT_EQ(load("missing.out"), LOAD_NO_FILE);
    // A later open that fails tries no companion.
    put("prog.sgi", small_coff());
    ldr.elf_load_mode = 1;
    settings.msc = MSC_ASSEMBLER;
    EXPECT_EQ(load("prog.out", 0), LOAD_OPEN_FAILED);
    EXPECT_EQ(last_name, "prog.out");
    EXPECT_EQ(settings.msc, MSC_XG);
    ldr.elf_load_mode = 0;
    settings.msc = MSC_ASSEMBLER;
    for (host_fd h : held) h_close(h);
    EXPECT_EQ(load("prog.out"), LOAD_OK);
    EXPECT_EQ(free_handles(), LOCALHOST_FILES);
}

TEST_F(LoadTest, ElfFilesGoToTheElfReader) {
    // An ELF header of the wrong byte order: illegal for the ELF reader.
    std::string elf = std::string("\x7F" "ELF\x01\x01\x01", 7) + std::string(200, '\0');
    put("prog.elf", elf);
    EXPECT_EQ(load("prog.elf"), LOAD_ILLEGAL);
    EXPECT_TRUE(written().bytes.empty());
    EXPECT_EQ(free_handles(), LOCALHOST_FILES);
}

TEST_F(LoadTest, ShortAndEmptyFilesAreIllegal) {
    put("empty.out", "");
    put("short.out", "\x01\x60\x00");
    EXPECT_EQ(load("empty.out"), LOAD_ILLEGAL);
    EXPECT_EQ(load("short.out"), LOAD_ILLEGAL);
    EXPECT_EQ(free_handles(), LOCALHOST_FILES);
}

}  // namespace

namespace {

TEST_F(LoadTest, EscAbandonsALoadAndLeavesTheStoreEmpty) {
    CoffWriter w;
    w.secs.push_back({".text", 0x80000400, std::string(16384, '\0'), STYP_TEXT});
    for (int i = 0; i < 3000; ++i) w.sym("g" + std::to_string(i), 0x80000400 + 4 * static_cast<u32>(i), 1, 4, C_EXT);
    put("big.out", w.build());
    symset("_user", 1, 0);
    const int handles = free_handles();
    localhost_key({27, 0, 0});
    EXPECT_THROW(load("big.out"), CommandAbort);
    EXPECT_EQ(free_handles(), handles);
    EXPECT_EQ(ldr.preload_used, 0);
    EXPECT_EQ(store.sym_count, 0u);
    // Nothing is left half done: the same load runs whole afterwards.
    EXPECT_EQ(load("big.out"), LOAD_OK);
    EXPECT_EQ(store.sym_count, 3000u);
}

}  // namespace
