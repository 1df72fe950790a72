/*
 * Turns a test's text into the key events a terminal would send. Plain characters pass through one
 * by one, while a name between backquotes is looked up after its shift prefix is taken off. An
 * unknown or unclosed name throws, so a typing slip in a test does not pass unnoticed.
 */
#include "tests/support/keys.h"
#include "common/wire.h"
#include <cctype>
#include <stdexcept>
#include <utility>

std::vector<key_event> key_events(const std::string& text) {
    static const std::pair<const char*, int> codes[] = {
        {"PgDn", KC_PGDN}, {"PgUp", KC_PGUP}, {"Ins", KC_INS},     {"Del", KC_DEL},   {"Up", KC_UP},
        {"Left", KC_LEFT}, {"Right", KC_RIGHT}, {"Down", KC_DOWN}, {"Home", KC_HOME}, {"End", KC_END},
    };
    std::vector<key_event> out;
    for (size_t i = 0; i < text.size(); ++i) {
        key_event ev;
        // A backquote followed directly by another is a literal one, and the second is skipped.
        if (text[i] != '`' || (i + 1 < text.size() && text[i + 1] == '`')) {
            if (text[i] == '`') ++i;
            ev.character = text[i] == '\n' ? 13 : static_cast<unsigned char>(text[i]);
            out.push_back(ev);
            continue;
        }
        size_t end = text.find('`', i + 1);
        if (end == std::string::npos) throw std::invalid_argument("unclosed key name");
        std::string name = text.substr(i + 1, end - i - 1);
        i = end;
        // Only the shift state is set: shift=11 is read as hex and gives 17.
        if (name.rfind("shift=", 0) == 0) {
            ev.key_shift = std::stoi(name.substr(6), nullptr, 16);
            out.push_back(ev);
            continue;
        }
        int shift = 0;
        if (name.rfind("SC-", 0) == 0) shift = KS_SHIFT | KS_CTRL, name = name.substr(3);
        else if (name.rfind("S-", 0) == 0) shift = KS_SHIFT, name = name.substr(2);
        else if (name.rfind("C-", 0) == 0) shift = KS_CTRL, name = name.substr(2);
        ev.key_shift = shift;
        if (name == "Esc") ev.character = 27;
        else if (name == "BS") ev.character = 8;
        else if (name == "Tab") ev.character = 9;
        else if (name.size() == 1 && shift == KS_CTRL && std::isalpha(static_cast<unsigned char>(name[0])))
            ev.character = std::tolower(static_cast<unsigned char>(name[0])) - 'a' + 1;
        else if (name.size() == 1 && std::isdigit(static_cast<unsigned char>(name[0])))
            ev.character = name[0];
        else if (name.size() >= 2 && name[0] == 'F' && std::isdigit(static_cast<unsigned char>(name[1]))) {
            int n = std::stoi(name.substr(1));
            if (n < 1 || n > 10) throw std::invalid_argument("no such key: " + name);
            // Ctrl is tested first, so SC-F3 takes the Ctrl row: KC_CTRL_F1 + 2.
            ev.key_code = (shift & KS_CTRL ? KC_CTRL_F1 : shift & KS_SHIFT ? KC_SHIFT_F1 : KC_F1) + n - 1;
        } else {
            for (const auto& [n, c] : codes)
                if (name == n) ev.key_code = c;
            // A key code still zero means that no table entry matched.
            if (!ev.key_code) throw std::invalid_argument("no such key: " + name);
        }
        out.push_back(ev);
    }
    return out;
}
