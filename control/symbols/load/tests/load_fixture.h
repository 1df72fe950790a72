// The loaders' tests: the symbol store in block memory, a local
// workstation whose files lie in a private directory, and a recorder in
// place of target memory.
#pragma once
#include "control/core/resets.h"
#include "control/core/settings.h"
#include "control/symbols/load/coff.h"
#include "control/symbols/load/objload.h"
#include "tests/support/store_fixture.h"
#include "tests/support/files.h"
#include "tests/support/localhost.h"
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

// What the loader wrote into the target, byte by byte, and the pieces.
struct target_log {
    std::map<u32, u8> bytes;
    std::vector<std::pair<u32, u32>> pieces;   // address, length
};
inline target_log& written() {
    static target_log log;
    return log;
}
inline void record_write(const u8* buf, u32 addr, u32 n) {
    written().pieces.push_back({addr, n});
    for (u32 i = 0; i < n; ++i) written().bytes[addr + i] = buf[i];
}

inline std::string fixture_path(const std::string& name) {
#ifdef QZ_MIPS_FIXTURE_DIR
    return std::string(QZ_MIPS_FIXTURE_DIR) + "/" + name;
#else
    return name;
#endif
}

class LoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        all_defaults();
        cmdloop.line_seen = 1;         // an internal error abandons the command
        settings.offline_mode = 1;
        settings.spare_paras = 0x1000;  // the 64 KB spare block start-up leaves
        store_bring_up(Blocks::ems_strict);
        localhost_setup(dir_.path());
        written() = {};
        obj_set_target_writer(record_write);
    }
    void TearDown() override {
        obj_set_target_writer(nullptr);
        objload_defaults();
        store_tear_down();
        all_defaults();
        cmdloop.line_seen = 0;
    }
    // A sandbox file from bytes.
    void put(const std::string& name, const std::string& data) { localhost_write_file(name, data); }
    // A sandbox file copied from the built fixtures; false when they are missing.
    bool put_fixture(const std::string& name, const std::string& as) {
        const std::string path = fixture_path(name);
        if (!file_exists(path)) return false;
        put(as, file_text(path));
        return true;
    }
    int load(const std::string& name, int with_symbols = 1) {
        char buf[128];
        snprintf(buf, sizeof buf, "%s", name.c_str());
        const int r = obj_load(buf, with_symbols);
        last_name = buf;
        return r;
    }
    // Handles the terminal can still give (at most 30).
    int free_handles() {
        std::vector<host_fd> open;
        put("probe", "x");
        for (host_fd h; (h = h_open("probe", 0)) != HOST_FD_FAIL;) open.push_back(h);
        for (host_fd h : open) h_close(h);
        return static_cast<int>(open.size());
    }
    std::string last_name;
    TempDir dir_{"qzload"};
};
