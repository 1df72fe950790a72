// Listings of the value display: the paged line end shared by every
// console listing, and the name patterns of the listings.
#pragma once
#include "control/core/qztypes.h"
#include "control/symbols/expr/eval.h" // expr.page_count

// The line end of a console listing. A new line, except that at every
// console-window height the page stop takes its place. Returns 1 when the
// listing is to stop (Ctrl-C or ESC at the page stop, or the abort check
// while the console goes to a file).
int page_newline();

// Name patterns: '*' matches the rest (also nothing), '?' any one
// character; other characters compare case-folded unless names are looked
// up with exact case. 0 no match, 1 match, 2 match through a wildcard.
int wild_match(const char* pattern, const char* name);
