// The hardware watchpoint as run control reaches it (hwbrk.cpp).
#pragma once

void hwbrk_apply();                    // write the requested watchpoint before a run
void hwbrk_enable(int state);          // 1 request, 0 withdraw, 2 take out after a stop
