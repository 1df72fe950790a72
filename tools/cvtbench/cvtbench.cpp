// Speed of the converter: the time symcvt's conversion takes per 1,000
// symbols (global and local records of the store it builds) on the
// generated program of 20,000 functions, beside the time that Debian's
// cross readelf takes to dump the debug information and decoded lines of
// the program's DWARF twin. The program is the one of tests/fixtures/mips
// (target mips_big); when it is not there yet it is built first, into the
// build's fixture folder, where later runs find it. Each figure is the
// best of three runs; the .dqz files go to a temporary folder. A
// conversion that fails says why (the generated program's some 350,000
// lines are more than the store's line tables hold, so the converter
// refuses it as full; name smaller programs on the command line). Not a
// test: the figures depend on the machine and the build (measure an
// optimised build).
//
//   cvtbench [program-md.elf [program-dw1.elf [program-dwarf.elf]]]
#include "control/core/settings.h"
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "converter/symcvt.h"
#include "platform/clock/clock.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int RUNS = 3;

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Microseconds of the fastest of RUNS runs of f; false when a run failed.
template <class F>
bool best_of(F f, u64* best) {
    for (int i = 0; i < RUNS; ++i) {
        const u64 t0 = clock_get().now_us();
        if (!f()) return false;
        const u64 us = clock_get().now_us() - t0;
        if (i == 0 || us < *best) *best = us;
    }
    if (*best == 0) *best = 1;
    return true;
}

// One conversion of the program, linked into the folder under a name
// that selects the mode; the symbols it entered, or -1.
std::string last_message;              // what the last conversion printed

long convert(const std::string& program, const std::string& dir, const char* as) {
    const std::string link = dir + "/" + as;
    unlink(link.c_str());
    char* real = realpath(program.c_str(), nullptr);
    const bool linked = real && symlink(real, link.c_str()) == 0;
    std::free(real);
    if (!linked) return -1;
    char* text = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&text, &len);
    cvt_defaults();
    cvt_bring_up();
    cvt.out = out;
    cvt.msc = cvt_mode_of(link);
    long n = -1;
    if (cvt_check_input(link) == 0 && cvt_convert(link, cvt_read_elf) == 0)
        n = static_cast<long>(store.sym_count) + static_cast<long>(locals.local_count);
    unlink(link.c_str());
    unlink(cvt_out_name(link).c_str());
    cvt.out = nullptr;
    if (out) std::fclose(out);
    last_message = text ? std::string(text, len) : "";
    std::free(text);
    for (char& c : last_message)
        if (c == '\n') c = ' ';
    return n;
}

void report(const char* what, long symbols, u64 us) {
    std::printf("%-44s %9.1f ms, %8.3f ms per 1,000 symbols\n", what, static_cast<double>(us) / 1000.0,
                static_cast<double>(us) / static_cast<double>(symbols));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string md = argc > 1 ? argv[1] : QZ_BIG_DIR "/prog-md.elf";
    const std::string dw1 = argc > 2 ? argv[2] : QZ_BIG_DIR "/prog-dw1.elf";
    const std::string twin = argc > 3 ? argv[3] : QZ_BIG_DIR "/prog-dwarf.elf";
    if (argc < 2 && !exists(md)) {
        std::printf("cvtbench: building the 20,000-function program (about a minute, once)\n");
        std::fflush(stdout);
        const std::string cmd = std::string("cmake --build '") + QZ_BINARY_DIR + "' --target mips_big";
        if (std::system(cmd.c_str()) != 0 || !exists(md)) {
            std::fprintf(stderr, "cvtbench: cannot build %s (scripts/setup.sh installs the MIPS cross tools)\n",
                         md.c_str());
            return 1;
        }
    }
    char dir[] = "/tmp/cvtbenchXXXXXX";
    if (!mkdtemp(dir)) {
        std::fprintf(stderr, "cvtbench: no temporary folder\n");
        return 1;
    }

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
    for (const Variant& v : variants) {
        if (!exists(v.program)) continue;
        long n = 0;
        u64 us = 0;
        if (!best_of([&] { return (n = convert(v.program, dir, v.as)) > 0; }, &us)) {
            std::printf("%-44s the conversion failed:%s\n", v.what, last_message.c_str());
            ++failed;
            continue;
        }
        std::printf("%-44s %ld symbols\n", v.what, n);
        report(v.what, n, us);
        if (!symbols) symbols = n;
    }
    rmdir(dir);

    const std::string cmd = "mips-linux-gnu-readelf --debug-dump=info,decodedline '" + twin + "' > /dev/null 2>&1";
    u64 theirs = 0;
    if (!exists(twin) || !best_of([&] { return std::system(cmd.c_str()) == 0; }, &theirs)) {
        std::printf("mips-linux-gnu-readelf: (not run: scripts/setup.sh installs it)\n");
        return failed ? 1 : 0;
    }
    if (!symbols) {
        std::printf("readelf --debug-dump=info,decodedline (twin) %9.1f ms\n", static_cast<double>(theirs) / 1000.0);
        return 1;
    }
    report("readelf --debug-dump=info,decodedline (twin)", symbols, theirs);
    return failed ? 1 : 0;
}
