// Key mapping: keyboard events at keysym level to the control program's
// character, key code and shift state.
#pragma once
#include <cstdint>

namespace qzterm {

// Keysym values of the keys the mapping knows (the X protocol's numbers).
constexpr std::uint32_t SYM_BACKSPACE = 0xFF08;
constexpr std::uint32_t SYM_TAB = 0xFF09;
constexpr std::uint32_t SYM_RETURN = 0xFF0D;
constexpr std::uint32_t SYM_ESCAPE = 0xFF1B;
constexpr std::uint32_t SYM_HOME = 0xFF50;
constexpr std::uint32_t SYM_LEFT = 0xFF51;
constexpr std::uint32_t SYM_UP = 0xFF52;
constexpr std::uint32_t SYM_RIGHT = 0xFF53;
constexpr std::uint32_t SYM_DOWN = 0xFF54;
constexpr std::uint32_t SYM_PRIOR = 0xFF55;
constexpr std::uint32_t SYM_NEXT = 0xFF56;
constexpr std::uint32_t SYM_END = 0xFF57;
constexpr std::uint32_t SYM_INSERT = 0xFF63;
constexpr std::uint32_t SYM_HELP = 0xFF6A;
constexpr std::uint32_t SYM_KP_DELETE = 0xFF9F;
constexpr std::uint32_t SYM_F1 = 0xFFBE;       // F1..F20 follow one another
constexpr std::uint32_t SYM_SHIFT_L = 0xFFE1;
constexpr std::uint32_t SYM_SHIFT_R = 0xFFE2;
constexpr std::uint32_t SYM_CONTROL_L = 0xFFE3;
constexpr std::uint32_t SYM_CONTROL_R = 0xFFE4;
constexpr std::uint32_t SYM_ALT_L = 0xFFE9;
constexpr std::uint32_t SYM_ALT_R = 0xFFEA;
constexpr std::uint32_t SYM_DELETE = 0xFFFF;

struct key_map_result {
    bool send;                 // a key is to be sent
    std::uint8_t asc;          // character
    std::uint8_t code;         // key code
    std::uint8_t shift;        // shift state for this key's datagram
};

bool key_is_modifier(std::uint32_t keysym);

// One event against the modifiers held (updated in place).
key_map_result map_key(bool press, std::uint32_t keysym, std::uint8_t lookup, std::uint8_t& mods);

}  // namespace qzterm
