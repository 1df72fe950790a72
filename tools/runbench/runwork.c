/* runbench's program: the work of runwork.h on the console, its check
   value left in `result` for the debugger's ? to read. Started by the
   sample's start-up code, which ends the run with BREAK. */
#include "tools/runbench/runwork.h"

static struct runwork_state state;
unsigned int result;

int main(void) {
    result = runwork(&state, RUNWORK_ROUNDS);
    return 0;
}
