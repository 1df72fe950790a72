// Makes the starting corpus of the prepared symbol file's fuzz target:
// each program file named is converted as symcvt converts it (ELF files
// through the ELF reader, COFF files through the COFF reader), and the
// .dqz files land in the output folder. A file that does not convert is
// named on standard error and left out.
//
//   dqzseeds OUT_DIR PROGRAM...
#include "control/symbols/load/objload.h"
#include "converter/symcvt.h"
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {
int read_coff(const char* path) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", path);
    return obj_load(buf, 1);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The base name (after the input's number) with every '.' and '-' made '_', so that the copy's own
// suffix decides the mode.
std::string stem_of(const std::string& path) {
    std::string b = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    for (char& c : b)
        if (c == '.' || c == '-') c = '_';
    return b;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dqzseeds OUT_DIR PROGRAM...\n");
        return 2;
    }
    const std::string out_dir = argv[1];
    FILE* quiet = std::fopen("/dev/null", "w");
    int made = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string data = slurp(argv[i]);
        if (data.empty()) {
            std::fprintf(stderr, "dqzseeds: %s: no such file\n", argv[i]);
            continue;
        }
        const bool elf = data.size() >= 4 && std::memcmp(data.data() + 1, "ELF", 3) == 0;
        // DWARF 1 ELF files are read in the ".out" mode; the name says which.
        const bool dwarf = elf && std::strstr(argv[i], "dw1") != nullptr;
        const std::string copy = out_dir + "/" + std::to_string(i - 1) + "_" + stem_of(argv[i]) + (dwarf ? ".out" : elf ? ".elf" : ".cof");
        std::ofstream(copy, std::ios::binary) << data;
        cvt_defaults();
        cvt_bring_up();
        cvt.out = quiet;
        cvt.msc = cvt_mode_of(copy);
        int r = CVT_FAILED;
        if (!elf)
            r = cvt_convert(copy, read_coff);
        else if (cvt_check_input(copy) == 0)
            r = cvt_convert(copy, cvt_read_elf);
        std::remove(copy.c_str());
        if (r == 0)
            ++made;
        else
            std::fprintf(stderr, "dqzseeds: %s does not convert\n", argv[i]);
    }
    if (quiet) std::fclose(quiet);
    std::printf("dqzseeds: %d seed files in %s\n", made, out_dir.c_str());
    return 0;
}
