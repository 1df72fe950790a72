// The converter's tests: the converter brought up in the test process
// with its output captured, a private folder for the files, the COFF
// reader as the conversion's reader (the converter's own inputs are ELF
// files, whose readers are tested with their loaders), and the control
// program's store brought up beside it to load what was written.
#pragma once
#include "control/core/cmdloop.h"
#include "control/core/link/hostio.h"
#include "control/core/resets.h"
#include "control/core/settings.h"
#include "control/symbols/dqz.h"
#include "control/symbols/load/coff.h"
#include "control/symbols/load/objload.h"
#include "control/symbols/load/tests/coff_writer.h"
#include "tests/support/store_fixture.h"
#include "converter/symcvt.h"
#include "tests/support/files.h"
#include "tests/support/storedump.h"
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

inline std::string fixture_path(const std::string& name) { return std::string(QZ_MIPS_FIXTURE_DIR) + "/" + name; }

inline int read_coff(const char* path) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", path);
    return obj_load(buf, 1);
}

inline void drop_target_write(const u8*, u32, u32) {}

// The names in a folder, sorted.
inline std::vector<std::string> folder_names(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A small COFF program: a text section, an int global and a pointer to int.
inline std::string small_coff() {
    CoffWriter w;
    w.secs.push_back({".text", 0x80001000, std::string(16, '\0'), STYP_TEXT});
    w.sym("gvar", 0x80001000, 1, coff_type(4), C_EXT);
    w.sym("gp", 0x80001004, 1, coff_type(4, {DT_PTR}), C_EXT);
    return w.build();
}

class CvtTest : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = open_memstream(&buf_, &len_);
        start_converter();
    }
    void TearDown() override {
        cvt.out = nullptr;
        if (out_) std::fclose(out_);
        std::free(buf_);
        control_down();
        cvt_defaults();
    }
    void start_converter() {
        cvt_defaults();
        cvt_bring_up();
        cvt.out = out_;
    }
    // What the converter printed so far.
    std::string output() {
        std::fflush(out_);
        return std::string(buf_, len_);
    }
    std::string path(const std::string& name) const { return dir_ / name; }
    void put(const std::string& name, const std::string& data) { write_text(path(name), data); }
    bool put_fixture(const std::string& fixture, const std::string& as) {
        if (!file_exists(fixture_path(fixture))) return false;
        put(as, file_text(fixture_path(fixture)));
        return true;
    }
    // A conversion of a COFF file in the private folder.
    int convert(const std::string& name) {
        cvt.msc = MSC_XS;
        return cvt_convert(path(name), read_coff);
    }

    // The control program's store, empty, reading the private folder.
    void control_up() {
        all_defaults();
        cmdloop.line_seen = 1;
        settings.offline_mode = 1;
        store_bring_up(Blocks::ems_strict);
        settings.spare_block = dos_alloc(0x1000);   // the DWARF 1 reader's window, as start-up leaves it
        settings.spare_paras = settings.spare_block ? dos_block_paras(settings.spare_block) : 0;
        cvt_host_install();
        obj_set_target_writer(drop_target_write);
        settings.msc = MSC_XS;
    }
    void control_down() {
        obj_set_target_writer(nullptr);
        objload_defaults();
        store_tear_down();
        all_defaults();
        cmdloop.line_seen = 0;
    }
    // The store that the control program builds from a program file, and
    // the one it loads from a prepared symbol file.
    std::string direct_dump(const std::string& name) {
        control_up();
        EXPECT_EQ(read_coff(path(name).c_str()), LOAD_OK);
        return store_dump({false});
    }
    std::string dqz_dump(const std::string& name) {
        control_up();
        const host_fd h = h_open(path(name).c_str(), 0);
        EXPECT_NE(h, HOST_FD_FAIL);
        EXPECT_EQ(sym_load_dqz(h), DQZ_OK);
        return store_dump({false});
    }

    TempDir dir_{"qzcvt"};
    FILE* out_ = nullptr;
    char* buf_ = nullptr;
    size_t len_ = 0;
};
