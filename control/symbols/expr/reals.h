// Software reals: conversions between decimal text, IEEE doubles and IEEE
// singles, done in integer arithmetic (no floating-point unit involved).
//
// Values live in memory in the control program's byte order: a double is
// 8 bytes and a single 4 bytes, little-endian IEEE binary64 / binary32.
// Target values are big-endian; callers swap them before calling.
//
// Rules shared by every conversion:
// - results are correctly rounded; an exact tie goes to the odd neighbour
//   for doubles and away from zero for singles and decimal digits;
// - zero carries no sign: every zero result is stored as +0;
// - a result too small for its format is the denormal nearest to it, or
//   +0 when it rounds below the smallest denormal;
// - a result at or beyond the top exponent (after rounding) is an infinity
//   with the value's sign; no conversion ever stores a NaN pattern;
// - on input, an exponent field of all ones is an ordinary exponent (an
//   infinity reads as 1.0 x 2^1024 or 2^128, a NaN as a large number).
#pragma once
#include "control/core/qztypes.h"

// Bytes a dbl_to_text buffer needs for n digits after the point.
constexpr int real_text_size(int n) { return n + 9; }

// Decimal text of the double at d in exponent form with n digits after the
// point ("1.500000e+00" for n = 6, "-2.50e+00" for n = 2, "5e-01" for
// n = 0), NUL-terminated, into text (at least real_text_size(n) bytes).
// The program passes n = 6 for singles and n = 15 for doubles.
void dbl_to_text(const u8* d, char* text, int n);

// The double of a decimal text: blanks and tabs, an optional sign, digits
// with at most one ".", then an optional exponent ("e" or "E", an optional
// sign, digits). Reading stops at the first character that does not fit;
// no digits give 0. The end of the number is not reported.
void text_to_dbl(const char* text, u8* d);

// The single nearest to the double at d.
void dbl_to_flt(const u8* d, u8* f);

// The double of the single at f (exact).
void flt_to_dbl(const u8* f, u8* d);
