/*
 * Stands in for a window without drawing: the display calls only record the size, a redraw count
 * and the last rectangle, while text is decoded on demand from the shared screen copy scrn. That
 * copy holds two bytes a cell, character then attribute, row after row. screen_text and
 * screen_shows both work from the rows of screen_rows, so they show the cells as they are at the
 * call, whether or not a redraw was asked for.
 */
#include "workstation/memdisplay.h"
#include "workstation/qznet.h"
#include <iconv.h>

namespace qzterm {

int MemDisplay::open(int l, int c) {
    lines = l;
    columns = c;
    return 0;
}

void MemDisplay::redraw(int x1, int y1, int x2, int y2) {
    ++redraws;
    last_x1 = x1;
    last_y1 = y1;
    last_x2 = x2;
    last_y2 = y2;
}

namespace {
// Writes at most three bytes, so cp must be below 0x10000; 0xFF61 becomes EF BD A1.
void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One JIS X 0208 pair through EUC-JP; '?' when it has no character.
void put_jis(std::string& out, unsigned char c1, unsigned char c2) {
    static iconv_t cd = iconv_open("UTF-8", "EUC-JP");
    // EUC-JP is the JIS pair with the top bit set in both bytes: 30 21 goes in as B0 A1.
    char in[2] = {static_cast<char>(c1 | 0x80), static_cast<char>(c2 | 0x80)};
    char buf[8];
    char* ip = in;
    char* op = buf;
    std::size_t il = 2, ol = sizeof buf;
    if (cd == reinterpret_cast<iconv_t>(-1) || iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) {
        // Puts the shared descriptor back in its initial state, so a failed pair cannot affect the
        // next one.
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out += '?';
        return;
    }
    out.append(buf, static_cast<std::size_t>(op - buf));
}
}  // namespace

std::vector<std::string> screen_rows() {
    std::vector<std::string> rows;
    for (int y = 0; y < scrn.w_height; ++y) {
        std::string r;
        for (int x = 0; x < scrn.w_width; ++x) {
            std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(scrn.w_width) + static_cast<std::size_t>(x)) * 2;
            unsigned char c = scrn.w_vram[i], a = scrn.w_vram[i + 1];
            unsigned kind = a & ATR_KANJI_MASK;
            // A pair must lie within one row and have bit 0x40 in the second cell's attribute. It
            // takes two cells but adds one character, so an offset in the string is not a column.
            if (kind == ATR_KANJI1 && x + 1 < scrn.w_width && (scrn.w_vram[i + 3] & 0x40)) {
                put_jis(r, c, scrn.w_vram[i + 2]);
                ++x;
            } else if (kind != 0) {
                r += ' ';  // half of a character without its other half
            } else if (c >= 0x20 && c < 0x7F) {
                r += static_cast<char>(c);
            } else if (c >= 0xA1 && c <= 0xDF) {
                put_utf8(r, 0xFF61 + (c - 0xA1u));
            } else {
                r += ' ';
            }
        }
        rows.push_back(r);
    }
    return rows;
}

std::vector<std::string> screen_attr_rows() {
    static const char hex[] = "0123456789ABCDEF";
    std::vector<std::string> rows;
    for (int y = 0; y < scrn.w_height; ++y) {
        std::string r;
        for (int x = 0; x < scrn.w_width; ++x) {
            std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(scrn.w_width) + static_cast<std::size_t>(x)) * 2;
            unsigned a = attr_from_wire(scrn.w_vram[i + 1]);
            // Two digits a cell put column x at offset 2 * x; the lookup needs a value of at most
            // 0xFF.
            r += hex[a >> 4];
            r += hex[a & 15];
        }
        rows.push_back(r);
    }
    return rows;
}

std::string screen_text() {
    std::string t;
    for (std::string r : screen_rows()) {
        while (!r.empty() && r.back() == ' ') r.pop_back();
        t += r;
        t += '\n';
    }
    return t;
}

bool screen_shows(const std::string& text) {
    // Rows are searched one by one, so text that runs over a row's end is not found.
    for (const std::string& r : screen_rows())
        if (r.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace qzterm
