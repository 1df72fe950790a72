// What the benchmarks that run the converter in their own process share:
// one conversion of a program through the converter's readers and store,
// under the name link (a symbolic link to the program, so that the output
// file's name is the benchmark's own), counting what the store then holds.
#pragma once
#include "control/symbols/lines.h"
#include "control/symbols/store.h"
#include "converter/symcvt.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace benchsession {

// Converts link; the store's records (globals and locals), or -1 when the
// converter refused it; *message is what the converter printed, on one
// line. after(), when given, runs while the store still holds the result.
// The output file is removed.
template <class F>
long convert_count(const std::string& link, std::string* message, F after) {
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
    after();
    unlink(cvt_out_name(link).c_str());
    cvt.out = nullptr;
    if (out) std::fclose(out);
    *message = text ? std::string(text, len) : "";
    std::free(text);
    for (char& c : *message)
        if (c == '\n') c = ' ';
    return n;
}

// A symbolic link at link to program (whatever stood there removed first).
inline bool link_to(const std::string& program, const std::string& link) {
    unlink(link.c_str());
    char* real = realpath(program.c_str(), nullptr);
    const bool linked = real && symlink(real, link.c_str()) == 0;
    std::free(real);
    return linked;
}

}  // namespace benchsession
