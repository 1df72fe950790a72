// symcvt: converts a program's debug information into a prepared symbol
// file (.dqz) for the control program.
#include "converter/symcvt.h"
#include <cstdio>

int main(int argc, char** argv) {
    cvt_cleanup_on_signals();
    const int status = cvt_main(argc, argv);
    std::fflush(stdout);
    return status & 0xFF;
}
