// The control program's own formatted output engine.
//
// Arguments follow the engine's word model: a conversion without 'l' takes
// one argument and uses its low 16 bits (sign-extended for d, zero-extended
// otherwise); 'l' (and every value in PRINTF mode) uses all 32 bits. A
// string argument carries a pointer.
#pragma once
#include "control/core/qztypes.h"
#include <type_traits>

struct fmt_arg {
    u32 v = 0;
    const char* s = nullptr;
    fmt_arg() = default;
    template <class T, class = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
    fmt_arg(T x) : v(static_cast<u32>(x)) {}
    fmt_arg(const char* p) : s(p) {}
    fmt_arg(char* p) : s(p) {}
};

using put_fn = void (*)(int c);

struct format_state {
    int printf_mode = 0;               // set by PRINTF while it prints
    bool operator==(const format_state&) const = default;
};
extern format_state format;

void do_format(put_fn put, const char* fmt, const fmt_arg* args, int nargs);
void buf_putc(int c);
char* to_radix(u32 value, int radix, char* end);
char* to_radix_unsigned(u32 value, int radix, char* end);

void put_format_v(const char* fmt, const fmt_arg* args, int nargs);
int buf_format_v(char* buf, int size, const char* fmt, const fmt_arg* args, int nargs);

// Restores this module's state to its load-time values.
void format_defaults();

template <class... A>
void put_format(const char* fmt, A... a) {
    const fmt_arg args[] = {fmt_arg(a)..., fmt_arg()};
    put_format_v(fmt, args, static_cast<int>(sizeof...(A)));
}

// Formats into buf (size bytes), always NUL-terminated; returns the length written.
template <class... A>
int buf_format(char* buf, int size, const char* fmt, A... a) {
    const fmt_arg args[] = {fmt_arg(a)..., fmt_arg()};
    return buf_format_v(buf, size, fmt, args, static_cast<int>(sizeof...(A)));
}
