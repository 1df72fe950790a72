// The X command: listings of the symbol store.
#pragma once

void dumpsym();
