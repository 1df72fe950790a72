// Speed of the converter: the time symcvt's conversion takes per 1,000
// symbols (global and local records of the store it builds), beside the
// time that Debian's cross readelf takes to dump the debug information and
// decoded lines of the program's DWARF twin. Two generated programs of
// tests/fixtures/mips (gen_big.py): the largest one the store holds
// (target mips_fit, QZ_FIT_FUNCS functions), and the 20,000-function one
// (target mips_big), whose local records (about 11.7 a function) are more
// than the store's 16-bit count holds, and whose line entries more than
// its 128 line blocks hold, so the converter refuses it as full; for that
// one the bench prints the refusal and what the store held when it came. A
// program that is not there yet is built first, into the build's fixture
// folder, where later runs find it. Each program is described by what
// readelf counts in its DWARF twin (symbols, decoded line rows) and by
// what the store took (records, line entries, line blocks).
//
// Like for like, both sides run as whole processes, symcvt writing its
// .dqz and readelf its text to /dev/null: the wall time and the CPU time
// (user and system) of each, the least of five runs. The conversion
// inside this process is timed too (the least of seven runs after one
// that is not counted: a single run's time swings with what ran before
// it), with the spread of its runs. The .dqz files go to a temporary
// folder. Not a test: the figures depend on the machine and the build
// (measure an optimised build).
//
//   cvtbench [OUTDIR...]   build_any.sh output folders (prog-md.elf,
//                          prog-dw1.elf, prog-dwarf.elf); default: the two
//                          generated programs
#include "control/core/settings.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "converter/symcvt.h"
#include "platform/clock/clock.h"
#include "tools/benchsession/bench_convert.h"
#include "tools/benchsession/bench_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using benchsession::exists;
using benchsession::generated_functions;

constexpr int RUNS = 7;             // in this process, after one not counted
constexpr int PROCESS_RUNS = 5;     // whole processes

// The least and the most microseconds of RUNS runs of f, after one run
// that is not counted; false when a run failed.
template <class F>
bool least_of(F f, u64* least, u64* most) {
    if (!f()) return false;
    *least = *most = 0;
    for (int i = 0; i < RUNS; ++i) {
        const u64 t0 = clock_get().now_us();
        if (!f()) return false;
        const u64 us = clock_get().now_us() - t0;
        if (i == 0 || us < *least) *least = us;
        if (us > *most) *most = us;
    }
    if (*least == 0) *least = 1;
    return true;
}

// The least wall and CPU microseconds of PROCESS_RUNS runs of argv as a
// whole process; false when one failed.
bool process_least(const std::vector<std::string>& argv, u64* wall, u64* cpu) {
    for (int i = 0; i < PROCESS_RUNS; ++i) {
        u64 w = 0, c = 0;
        if (!benchsession::run_timed(argv, &w, &c)) return false;
        if (i == 0 || w < *wall) *wall = w;
        if (i == 0 || c < *cpu) *cpu = c;
    }
    if (*wall == 0) *wall = 1;
    if (*cpu == 0) *cpu = 1;
    return true;
}

// What the store took in the last conversion (also when it was refused).
struct Taken {
    long globals = 0, locals = 0;
    long line_entries = 0;             // entries of every file begun
    int line_blocks = 0, files = 0;
};

Taken taken() {
    Taken t;
    t.globals = static_cast<long>(store.sym_count);
    t.locals = static_cast<long>(locals.local_count);
    t.line_blocks = lines.lno_blk_max;
    t.files = lines.file_count;
    if (lines.lno_blk_max == 0) return t;
    u32 point = lines.wf_no;
    for (int i = 0; i < lines.file_count; ++i) {
        const u8* p = lno1_getp(point);
        if (!p) break;
        const lno_block h = lno_decode(p);
        t.line_entries += (lines.building && point == lines.build_point) ? static_cast<long>(lines.lno2_ct) : h.count;
        if (h.next == 0 || h.next <= point) break;
        point = h.next;
    }
    return t;
}

// One conversion of the program, linked into the folder under a name
// that selects the mode; the symbols it entered, or -1.
std::string last_message;              // what the last conversion printed
Taken last_taken;

long convert(const std::string& program, const std::string& dir, const char* as) {
    const std::string link = dir + "/" + as;
    if (!benchsession::link_to(program, link)) return -1;
    const long n = benchsession::convert_count(link, &last_message, [] { last_taken = taken(); });
    unlink(link.c_str());
    while (!last_message.empty() && last_message.back() == ' ') last_message.pop_back();
    return n;
}

void report(const char* what, long symbols, u64 us) {
    std::printf("  %-50s %9.1f ms, %8.3f ms per 1,000 symbols\n", what, static_cast<double>(us) / 1000.0,
                static_cast<double>(us) / static_cast<double>(symbols));
}

// Lines of a command's output (-1 when it failed) that satisfy keep.
template <class F>
long count_output(const std::string& cmd, F keep) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    long n = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, p))
        if (keep(line)) ++n;
    return pclose(p) == 0 ? n : -1;
}

// The rows of readelf's decoded line table: file, line, an address 0x...
long dwarf_line_rows(const std::string& twin) {
    return count_output("mips-linux-gnu-readelf --debug-dump=decodedline '" + twin + "' 2>/dev/null",
                        [](const char* l) {
                            char file[512], addr[64];
                            long line = 0;
                            return std::sscanf(l, "%511s %ld %63s", file, &line, addr) == 3 &&
                                   std::strncmp(addr, "0x", 2) == 0;
                        });
}

// The entries of the ELF symbol table (readelf -s: "  N: value size ...").
long elf_symbols(const std::string& twin) {
    return count_output("mips-linux-gnu-readelf -sW '" + twin + "' 2>/dev/null", [](const char* l) {
        long n = 0;
        char colon = 0;
        return std::sscanf(l, " %ld%c", &n, &colon) == 2 && colon == ':';
    });
}

// Converts both variants of one program and times readelf on its twin;
// the number of failed conversions.
int bench(const std::string& dir, const char* tmp) {
    const std::string md = dir + "/prog-md.elf", dw1 = dir + "/prog-dw1.elf", twin = dir + "/prog-dwarf.elf";
    const long funcs = generated_functions(dir);
    if (funcs > 0)
        std::printf("%s: gen_big.py %ld (%ld functions)\n", dir.c_str(), funcs, funcs);
    else
        std::printf("%s:\n", dir.c_str());
    const long rows = dwarf_line_rows(twin), syms = elf_symbols(twin);
    std::printf("  DWARF twin: %ld decoded line rows, %ld ELF symbols (readelf)\n", rows, syms);
    std::printf("  store limits: %d line blocks of %u bytes (%u-byte entries, u16 points), %u globals, %u locals\n",
                MAX_LINE_BLOCKS, BLK_SIZE, LNO_BODY_SIZE, MAX_RECORDS, MAX_LOCALS);

    long symbols = 0;
    int failed = 0;
    struct Variant {
        const char* what;
        std::string program;
        const char* as;
    } variants[] = {
        {"symcvt, .mdebug", md, "prog-md.elf"},
        {"symcvt, DWARF 1", dw1, "prog-dw1.out"},
    };
    u64 whole_wall = 0, whole_cpu = 0;      // the .mdebug conversion as a process
    for (const Variant& v : variants) {
        if (!exists(v.program)) continue;
        long n = 0;
        u64 least = 0, most = 0;
        if (!least_of([&] { return (n = convert(v.program, tmp, v.as)) > 0; }, &least, &most)) {
            const Taken& t = last_taken;
            std::printf("  %-50s refused: \"%s\"\n", v.what, last_message.c_str());
            std::printf("    when refused the store held %ld line entries in %d of %d line blocks, %d source files "
                        "begun, %ld globals, %ld locals\n",
                        t.line_entries, t.line_blocks, MAX_LINE_BLOCKS, t.files, t.globals, t.locals);
            ++failed;
            continue;
        }
        const Taken& t = last_taken;
        std::printf("  %-50s %ld symbols (%ld globals, %ld locals), %ld line entries in %d line blocks, %d files\n",
                    v.what, n, t.globals, t.locals, t.line_entries, t.line_blocks, t.files);
        const std::string what = std::string(v.what) + ", in this process";
        report(what.c_str(), n, least);
        std::printf("  %-50s %9.1f ms (the most of %d runs)\n", "", static_cast<double>(most) / 1000.0, RUNS);
        if (!symbols) {
            symbols = n;
            // The same conversion as a whole process: symcvt on a link named
            // in the temporary folder, its .dqz written there.
            const std::string link = std::string(tmp) + "/" + v.as;
            if (benchsession::link_to(v.program, link) &&
                process_least({QZ_BIN_DIR "/symcvt", link}, &whole_wall, &whole_cpu)) {
                report("symcvt, .mdebug, whole process (wall)", n, whole_wall);
                report("symcvt, .mdebug, whole process (CPU)", n, whole_cpu);
            } else {
                std::printf("  symcvt as a whole process failed\n");
                ++failed;
            }
            unlink(link.c_str());
            unlink(cvt_out_name(link).c_str());
        }
    }

    u64 their_wall = 0, their_cpu = 0;
    if (!exists(twin) || !process_least({"mips-linux-gnu-readelf", "--debug-dump=info,decodedline", twin}, &their_wall,
                                        &their_cpu)) {
        std::printf("  mips-linux-gnu-readelf: (not run: scripts/setup.sh installs it)\n");
        return failed;
    }
    if (!symbols) {
        std::printf("  %-50s %9.1f ms wall, %9.1f ms CPU\n", "readelf --debug-dump=info,decodedline (twin)",
                    static_cast<double>(their_wall) / 1000.0, static_cast<double>(their_cpu) / 1000.0);
        return failed;
    }
    report("readelf --debug-dump=info,decodedline, twin (wall)", symbols, their_wall);
    report("readelf --debug-dump=info,decodedline, twin (CPU)", symbols, their_cpu);
    if (whole_wall)
        std::printf("  ratio, whole process: %.2f times readelf's wall time, %.2f times its CPU time\n",
                    static_cast<double>(whole_wall) / static_cast<double>(their_wall),
                    static_cast<double>(whole_cpu) / static_cast<double>(their_cpu));
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    struct Program {
        std::string dir;
        const char* target;
    };
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) programs.push_back({argv[i], nullptr});
    if (programs.empty()) programs = {{QZ_FIT_DIR, "mips_fit"}, {QZ_BIG_DIR, "mips_big"}};
    char dir[] = "/tmp/cvtbenchXXXXXX";
    if (!mkdtemp(dir)) {
        std::fprintf(stderr, "cvtbench: no temporary folder\n");
        return 1;
    }
    int status = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        const Program& p = programs[i];
        if (!benchsession::ensure_generated(p.dir, p.target, "cvtbench", QZ_BINARY_DIR)) {
            status = 1;
            continue;
        }
        // The 20,000-function program is expected to be refused; any other
        // refusal is a failure of the bench.
        const int failed = bench(p.dir, dir);
        const bool expected_refusal = argc < 2 && i == 1;
        if (failed && !expected_refusal) status = 1;
        std::fflush(stdout);
    }
    rmdir(dir);
    return status;
}
