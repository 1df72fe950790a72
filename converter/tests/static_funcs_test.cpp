// The static functions of the sample program, as the module lookups see
// them: loaded from the program itself (.mdebug and DWARF 1) and from the
// prepared symbol file the converter writes of it. A static function's
// record lies just before the scope record of its body; the lookups that
// walk a module's statics must reach it whichever functions come first.
#include "converter/tests/cvt_fixture.h"
#include "control/symbols/lines.h"
#include "control/target/disasm/disasm.h"

namespace {
std::string local_name_of(const l_symbol& s) {
    char buf[128];
    mix_get_string(s.name, buf, sizeof buf);
    return buf;
}

// The static record of a function of that name: a kind-3 record whose
// value is the start of the scope record right after it; -1 when none.
int static_func_record(const std::string& name) {
    for (u32 r = 0; r + 1 < locals.local_count; ++r) {
        const l_symbol s = local_record(r), body = local_record(r + 1);
        if (s.kind == LK_STATIC && body.kind == LK_SCOPE && body.value == s.value && local_name_of(s) == name)
            return static_cast<int>(r);
    }
    return -1;
}

// The disassembly of a JAL to target placed at addr, highlight bytes as { }.
std::string jal_text(u32 addr, u32 target) {
    char text[DIS_TEXT_SIZE];
    dis.insn_word = 0x0C000000 | (target >> 2 & 0x03FFFFFF);
    dis_line(addr, text);
    std::string out;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        out += c == 0xFF ? '{' : c == 0xFE ? '}' : *p;
    }
    return out;
}

std::string found_name(int rec) { return rec > 0 ? local_name_of(local_record(static_cast<u32>(rec - 1))) : "(none)"; }

struct source {
    const char* fixture;
    bool dqz;   // through a prepared symbol file written by the converter
};
}  // namespace

class StaticFunctions : public CvtTest, public ::testing::WithParamInterface<source> {
protected:
    // Loads the sample into the control program's store, directly or
    // through a converted file; false when the fixtures are missing.
    bool load_sample() {
        const std::string fixture = GetParam().fixture;
        const bool dwarf = fixture.find("dw1") != std::string::npos;
        const std::string as = dwarf ? "sample.out" : "sample.elf";
        if (!put_fixture(fixture, as)) return false;
        if (GetParam().dqz) {
            start_converter();
            const std::string in = path(as);
            cvt.msc = cvt_mode_of(in);
            EXPECT_EQ(cvt_check_input(in), 0) << output();
            EXPECT_EQ(cvt_convert(in, cvt_read_elf), 0) << output();
            control_up();
            settings.msc = dwarf ? MSC_XG : MSC_XS;
            const host_fd h = h_open(path("sample.dqz").c_str(), 0);
            EXPECT_NE(h, HOST_FD_FAIL);
            EXPECT_EQ(sym_load_dqz(h), DQZ_OK);
        } else {
            control_up();
            settings.msc = dwarf ? MSC_XG : MSC_XS;
            char name[512];
            std::snprintf(name, sizeof name, "%s", path(as).c_str());
            EXPECT_EQ(obj_load(name, 1), LOAD_OK);
        }
        return true;
    }
};

TEST_P(StaticFunctions, ModuleLookupsFindEveryStaticFunction) {
    if (!load_sample()) GTEST_SKIP() << "no MIPS fixtures";
    // record and wait_tx come before every other function of their files;
    // square, post_byte, post_word and take follow other functions' scopes.
    for (const char* fn : {"record", "wait_tx", "square", "post_byte", "post_word", "take"}) {
        SCOPED_TRACE(fn);
        const int rec = static_func_record(fn);
        ASSERT_GE(rec, 0) << "no static record of the function";
        const u32 start = local_record(static_cast<u32>(rec)).value;
        const l_symbol body = local_record(static_cast<u32>(rec + 1));
        ASSERT_GT(body.size, 4u);
        // The nearest static at or below: at the entry, inside, and at the
        // last instruction of the body.
        for (u32 at : {start, start + 4, start + body.size - 4})
            EXPECT_EQ(found_name(label_find_addr(at, at)), fn) << std::hex << at;
        // By name, from an address anywhere in the module.
        EXPECT_EQ(static_find_name(fn, start), rec + 1);
        EXPECT_EQ(static_find_name(fn, start + body.size - 4), rec + 1);
        // A call names it in the disassembly, not as an offset from the
        // global before it.
        EXPECT_NE(jal_text(start + body.size - 4, start).find(std::string("{") + fn + "}"), std::string::npos)
            << jal_text(start + body.size - 4, start);
        // The function's own records do not hold the next function's name.
        EXPECT_NE(local_find_addr(start - 4, start, LFA_STATIC), rec + 1);
    }
    // The file-level statics stay in reach too.
    const int steps = static_find_name("steps", local_record(static_cast<u32>(static_func_record("record"))).value);
    EXPECT_EQ(found_name(steps), "steps");
}

INSTANTIATE_TEST_SUITE_P(Sample, StaticFunctions,
                         ::testing::Values(source{"sample/prog-md.elf", false}, source{"sample/prog-dw1.elf", false},
                                           source{"sample/prog-md.elf", true}, source{"sample/prog-dw1.elf", true}),
                         [](const ::testing::TestParamInfo<source>& p) {
                             std::string s = std::string(p.param.fixture).find("dw1") != std::string::npos ? "Dwarf1"
                                                                                                           : "Mdebug";
                             return s + (p.param.dqz ? "Dqz" : "Direct");
                         });
