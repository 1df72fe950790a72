// The monitor's run operations: the resume from the register copy, the
// poll of a running target with the service of its requests and the
// register read-back at its stop, and the cache maintenance after changes
// (the exception vectors are monboot.cpp's vectors_set).
#pragma once
#include "control/core/qztypes.h"

void run_resume(int flag);             // flag 0 also applies the watchpoint
int stop_readback();                   // 1 stopped (or not running), 0 still running
int mon_service(int status);           // one status byte; 1 look again at once, 0 end the poll
// mon_cacherange and mon_cacheflush are declared with the memory access (memaccess.h).

// Test seam: the service the pipe loop calls (pipe_serve of pipe.h unless replaced).
using pipe_server_fn = int (*)();
void mon_pipe_server_set(pipe_server_fn f);   // null: pipe_serve again
