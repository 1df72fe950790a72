// The breakpoint and hardware-break commands through the whole program:
// typed command lines on the booted simulated target, golden screen rows.
#include "tests/support/commands.h"
#include "tests/support/harness.h"
#include "tests/support/screen.h"
#include <gtest/gtest.h>
#include <cstdint>

namespace {

// The sessions: the booted simulated target, 79 lines, symbols in EMS.
RunSetup session() {
    RunSetup s;
    s.lines = 79;
    s.ems = true;
    return s;
}

// Runs the set-up lines and the golden commands in one session; each
// command's rows are compared (every command line is distinct).
void check(const std::string& setup, const std::vector<golden_case>& cases) {
    check_golden(setup, cases, session(), SIZE_MAX);
}

const std::string HEAD = "NO E/D Address        Pass                  Command";

}  // namespace

TEST(BpCmd, ListShowsStateAddressPassCountAndCommand) {
    check("BP 80300004,3,D 80300000\nBP 80300000\nBP 80300008,,R\nBD 1\n",
          {
              {"BP", {HEAD,
                      " 1  D  80300004          3                 : D 80300000",
                      " 2  E  80300000          1                 :",
                      " 3  E  80300008          1                 : R"}},
              {"BE 5", {english(MSG_NOT_FOUND).substr(1)}},
              {"BP 80300002", {english(MSG_ILLEGAL_ADDRESS).substr(1)}},
              {"BP 80300010,x1", {english(MSG_ILLEGAL_DATA).substr(1)}},
          });
    check("BP 80300004,3,D 80300000\nBP 80300000\nBP 80300008,,R\nBC 1,3\nBP 80300000,2\n",
          {{"BP", {HEAD, " 1  E  80300000          2                 :"}}});
    check("BP 80300004\nBP 80300008\nBC *\n", {{"BP", {HEAD}}});
}

TEST(BpCmd, SixteenthBreakpointIsRefused) {
    std::string setup;
    for (int i = 0; i < 15; ++i) setup += "BP " + std::to_string(80300000 + 100 * i) + "\n";
    check(setup, {
                     {"BP 80302000", {english(MSG_NO_MORE_BREAK_POINTS).substr(1)}},
                     {"BP 80300100,2", {}},
                 });
}

TEST(BpCmd, HardwareBreakDisplayAndStates) {
    const std::string head = "E/D Address (Physical)  Pass Stat  Symbol";
    check("",
          {
              {"BH", {" Not Used"}},
              {"BH 80300104,MW,/5,/C R", {}},
              {"BHD", {head, " D  80300104(00300100)     5  MW                   : R"}},
              {"BHE", {head, " E  80300104(00300100)     5  MW                   : R"}},
              {"BH 80300200,INTA", {english(MSG_ILLEGAL_DATA).substr(1)}},
              {"RTM", {english(MSG_NO_TRACE_ON_BOARD).substr(1)}},
          });
    check("BH A0300200,EXT,@XX0\n", {{"BH", {head, " E  A0300200(00300200)     1" + std::string(23, ' ') + ":"}}});
    check("BH 80300104\nBH CAN\n", {{"BH", {" Not Used"}}});
    check("BH 80300104\nBH ,can  \n", {{"BH", {" Not Used"}}});
}
