// The X11 text window.
#include "workstation/qzwinx11.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
// Xlib's Display type is named XlibDisplay here: Display is the terminal's
// own screen interface.
#define Display XlibDisplay
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Display
#include <algorithm>
#include <cstdio>
#include <string>

namespace qzterm {

// ---------------------------------------------------------------- geometry

cell_box cells_of_pixels(int x, int y, int w, int h, cell_size cs, int width, int height) {
    cell_box b{0, 0, -1, -1};
    // The empty box has x2 below x1, which RewriteVram tests before drawing. This check also keeps
    // a zero cell size out of the divisions.
    if (w <= 0 || h <= 0 || cs.w <= 0 || cs.h <= 0) return b;
    // The part left of the window is cut off before dividing: x = -3 with w = 10 becomes x = 0
    // with w = 7, which is one cell of 7 pixels.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (w <= 0 || h <= 0) return b;
    // With cells 7 wide, x = 5 and w = 4 cover pixels 5 to 8: x1 is 0 and x2 is (5 + 4 + 6) / 7 -
    // 1 = 1, so both touched columns are included.
    b.x1 = x / cs.w;
    b.y1 = y / cs.h;
    b.x2 = (x + w + cs.w - 1) / cs.w - 1;   // rounded up to whole cells
    b.y2 = (y + h + cs.h - 1) / cs.h - 1;
    if (b.x2 > width - 1) b.x2 = width - 1;
    if (b.y2 > height - 1) b.y2 = height - 1;
    // A rectangle wholly right of or below the grid has its end clamped in front of its start, and
    // is turned into the usual empty box.
    if (b.x1 > b.x2 || b.y1 > b.y2) b = {0, 0, -1, -1};
    return b;
}

void cells_for_window(int pw, int ph, cell_size cs, int& lines, int& columns) {
    columns = cs.w > 0 ? pw / cs.w : 0;
    // One row is held back for the bar: 350 pixels at 14 per row are 25 rows, so 24 lines before
    // the clamp.
    lines = cs.h > 0 ? ph / cs.h - 1 : 0;
    columns = std::clamp(columns, COLS_MIN, COLS_MAX);
    lines = std::clamp(lines, RESIZE_LINES_MIN, LINES_MAX);
}

// ---------------------------------------------------------------- runs

namespace {
bool first_half(std::uint8_t a) { return (a & ATR_KANJI_MASK) == ATR_KANJI1; }
bool second_half(std::uint8_t a) { return (a & 0x40) != 0; }   // 11, or bit 6 alone

// Whether a double-byte character starts at column x of the row.
bool pair_at(const std::uint8_t* row, int width, int x) {
    // A row holds two bytes per cell, character then attribute, so x * 2 + 3 is the attribute of
    // the next cell. The bounds tests let callers pass x - 1 at column 0 and keep the look-ahead
    // inside the row.
    return x >= 0 && x + 1 < width && first_half(row[x * 2 + 1]) && second_half(row[x * 2 + 3]);
}
}  // namespace

std::uint8_t cell_glyph(const std::uint8_t* cell) {
    if (cell[1] & ATR_KANJI_MASK) return ' ';
    return cell[0] ? cell[0] : ' ';
}

std::vector<cell_run> row_runs(const std::uint8_t* row, int width, int x1, int x2) {
    std::vector<cell_run> runs;
    if (x1 < 0) x1 = 0;
    if (x2 > width - 1) x2 = width - 1;
    int x = x1;
    // A redraw that starts on a second half would otherwise show it as a blank and spoil the
    // character. If columns 4 and 5 form a pair, asking for column 5 starts at 4.
    if (x <= x2 && pair_at(row, width, x - 1)) --x;   // the whole character
    while (x <= x2) {
        const bool dbcs = pair_at(row, width, x);
        const std::uint8_t attr = row[x * 2 + 1] & 0x3F;
        cell_run r{x, 0, dbcs, attr};
        // A run grows while the kind of cell and the low six attribute bits stay the same. Only
        // the first half of a pair is tested against x2, so a run may end one column past x2,
        // though still within the row.
        while (x <= x2 && pair_at(row, width, x) == dbcs && (row[x * 2 + 1] & 0x3F) == attr) {
            if (dbcs && (row[x * 2 + 3] & 0x3F) != attr) break;
            int n = dbcs ? 2 : 1;
            r.cells += n;
            x += n;
        }
        // The inner loop broke off before moving x. Taking the pair whole, with the attribute of
        // its first half, keeps the outer loop advancing.
        if (r.cells == 0) {            // a pair whose halves differ in attribute
            r.cells = 2;
            x += 2;
        }
        runs.push_back(r);
    }
    return runs;
}

// ---------------------------------------------------------------- colours

void getcolor(int attr, const x_pixels& px, unsigned long& fg, unsigned long& bg) {
    static const int slot_bits[4] = {ATR_BLUE, ATR_GREEN, ATR_YELLOW, ATR_RED};
    int slots = 0, slot = -1;
    for (int i = 0; i < 4; ++i)
        if (attr & slot_bits[i]) {
            ++slots;
            slot = i;
        }
    // Exactly one colour bit selects a slot; with none, or with several, the default foreground is
    // used, so slot is read only when it is unambiguous.
    const bool chosen = slots == 1;
    fg = chosen ? px.slot[slot] : px.fg;
    bg = px.bg;
    // Reverse red gives default-foreground text on red, while reverse without a colour swaps the
    // two defaults. bg has to be set first, since it takes the old fg.
    if (attr & ATR_REVERSE) {
        bg = fg;
        fg = chosen ? px.fg : px.bg;
    }
}

// ---------------------------------------------------------------- the window

namespace {
// Window state shared by drawing and event handling. winitx11 replaces the cell size and the
// pixels with those of the loaded font and the allocated colours.
struct x11_private {
    cell_size win_cell{7, 14};
    x_pixels win_pixels{};
    int wmode = 1;                     // 1 fixed size, 0 resizable by the user
};
x11_private xw;

XlibDisplay* dpy;
Window win;
GC text_gc, kanji_gc, line_gc;
XFontStruct* text_font;
XFontStruct* kanji_font;
int win_w, win_h;                      // the window's size in pixels as last set or seen

constexpr int WIN_X = 50, WIN_Y = 50, WIN_BORDER = 3;

void set_colour(const std::string& name, unsigned long& pixel) {
    // An empty name, or one that cannot be allocated, leaves pixel as it was, so callers set a
    // default beforehand.
    if (name.empty()) return;
    XColor near, exact;
    if (XAllocNamedColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), name.c_str(), &near, &exact))
        pixel = near.pixel;
}

XFontStruct* load_font(const std::string& name) {
    XFontStruct* f = XLoadQueryFont(dpy, name.c_str());
    if (!f) {
        std::fprintf(stderr, "Unknown font : %s\n", name.c_str());
        qz_exit(1);
    }
    return f;
}

// The X connection is gone: the server is told, the terminal ends.
int io_error(XlibDisplay*) {
    // Xlib calls this when the connection is lost and does not expect it to return.
    if (net.key_fd >= 0) send_key_reset(net.key_fd);
    // Cleared before the exit path runs, so that cleanup code reaching xbell or rewritex11 finds
    // no display and does not use the dead connection.
    dpy = nullptr;
    qz_exit(0);
}

void size_hints(int w, int h) {
    XSizeHints* hints = XAllocSizeHints();
    // The hints are optional; without memory for them the window just goes without.
    if (!hints) return;
    hints->flags = PPosition | PMinSize | PMaxSize | PResizeInc | PBaseSize;
    hints->x = WIN_X;
    hints->y = WIN_Y;
    hints->min_width = COLS_MIN * xw.win_cell.w;
    hints->min_height = (RESIZE_LINES_MIN + 1) * xw.win_cell.h;
    hints->max_width = COLS_MAX * xw.win_cell.w;
    hints->max_height = (LINES_MAX + 1) * xw.win_cell.h;
    // Steps of one cell from a base of whole cells make the window manager offer sizes that hold
    // whole cells. The extra row in the heights is the bar row.
    hints->width_inc = xw.win_cell.w;
    hints->height_inc = xw.win_cell.h;
    hints->base_width = w;
    hints->base_height = h;
    XSetWMNormalHints(dpy, win, hints);
    XFree(hints);
}

void resize_to(int w, int h) {
    win_w = w;
    win_h = h;
    XResizeWindow(dpy, win, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

// An exposure: redraw, snap back to the fixed size, or take the user's size.
void exposed(const XExposeEvent& e) {
    XWindowAttributes wa;
    // The size is asked from the server, because the event describes just the exposed area.
    if (!XGetWindowAttributes(dpy, win, &wa)) return;
    const int want_w = scrn.w_width * xw.win_cell.w, want_h = scrn.w_height * xw.win_cell.h;
    if (wa.width == want_w && wa.height == want_h) {
        RewriteVram(e.x, e.y, e.width, e.height);
        return;
    }
    if (xw.wmode == 1) {
        resize_to(want_w, want_h);     // its exposure redraws
        return;
    }
    int lines, columns;
    cells_for_window(wa.width, wa.height, xw.win_cell, lines, columns);
    const int w = columns * xw.win_cell.w, h = (lines + 1) * xw.win_cell.h;
    // With 7x14 cells, a window dragged to 605x400 holds 86 columns and 28 rows, the bar included,
    // and is trimmed to 602x392 if the limits allow that many.
    if (w != wa.width || h != wa.height) resize_to(w, h);
    term_resize(lines, columns);       // a blank copy; the control program sends it all
}
}  // namespace

void winitx11() {
    // A null name makes Xlib use the DISPLAY environment variable.
    dpy = XOpenDisplay(opt.displayname.empty() ? nullptr : opt.displayname.c_str());
    if (!dpy) {
        std::fputs("Can't Open X-window\n", stderr);
        qz_exit(1);
    }
    const int scr = DefaultScreen(dpy);
    const unsigned long black = BlackPixel(dpy, scr), white = WhitePixel(dpy, scr);
    // These defaults must come before the set_colour calls, which leave them standing for names
    // that fail. The border stays black when no name was given.
    xw.win_pixels = x_pixels{black, white, black, {black, black, black, black}};
    set_colour(opt.fg_name, xw.win_pixels.fg);
    set_colour(opt.bg_name, xw.win_pixels.bg);
    set_colour(opt.bd_name, xw.win_pixels.bd);
    set_colour(opt.bn_name, xw.win_pixels.slot[0]);
    set_colour(opt.gn_name, xw.win_pixels.slot[1]);
    set_colour(opt.yn_name, xw.win_pixels.slot[2]);
    set_colour(opt.rn_name, xw.win_pixels.slot[3]);
    // Where black is pixel 0, a yellow that could not be allocated is still 0 here, and yellow
    // text takes the foreground instead.
    if (xw.win_pixels.slot[2] == 0) xw.win_pixels.slot[2] = xw.win_pixels.fg;
    text_font = load_font(opt.font_name);
    kanji_font = load_font(opt.jfont_name);
    // The grid comes from the text font alone. A double-byte character takes two cells, so the
    // glyphs of the Japanese font must be twice as wide for columns to line up.
    xw.win_cell.w = text_font->max_bounds.width;
    xw.win_cell.h = text_font->max_bounds.ascent + text_font->max_bounds.descent;
    // The cell size is a divisor in the click and resize code, so a font without a usable size
    // ends the program here.
    if (xw.win_cell.w <= 0 || xw.win_cell.h <= 0) {
        std::fprintf(stderr, "Unknown font : %s\n", opt.font_name.c_str());
        qz_exit(1);
    }
    XSetIOErrorHandler(io_error);
}

void wopenx11() {
    const int scr = DefaultScreen(dpy);
    win_w = opt.CRTWID * xw.win_cell.w;
    win_h = (opt.CRTLIN + 1) * xw.win_cell.h;
    win = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), WIN_X, WIN_Y, static_cast<unsigned>(win_w),
                              static_cast<unsigned>(win_h), WIN_BORDER, xw.win_pixels.bd, xw.win_pixels.bg);
    if (!win) {
        std::fputs("XCreateTerm Error\n", stderr);
        qz_exit(1);
    }
    XStoreName(dpy, win, "VELDRAN");
    size_hints(win_w, win_h);

    XGCValues v{};
    v.function = GXcopy;
    v.foreground = xw.win_pixels.fg;
    v.background = xw.win_pixels.bg;
    v.font = text_font->fid;
    text_gc = XCreateGC(dpy, win, GCFunction | GCForeground | GCBackground | GCFont, &v);
    v.font = kanji_font->fid;
    kanji_gc = XCreateGC(dpy, win, GCFunction | GCForeground | GCBackground | GCFont, &v);
    XGCValues lv{};
    lv.foreground = xw.win_pixels.fg;
    lv.line_width = 1;
    line_gc = XCreateGC(dpy, win, GCForeground | GCLineWidth, &lv);

    // Selected before mapping, or the MapNotify that the loop below waits for would not be
    // delivered.
    XSelectInput(dpy, win, StructureNotifyMask);
    XMapWindow(dpy, win);
    AllocVram();
    XEvent ev;
    // Blocks until the window is mapped and drops other events. Keys, buttons and exposures are
    // selected only afterwards.
    do XNextEvent(dpy, &ev);
    while (ev.type != MapNotify);
    XSelectInput(dpy, win, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | ExposureMask |
                               StructureNotifyMask);
    xw.wmode = 1;
    // The last requests may still sit in Xlib's buffer, and nothing after this sends them.
    XFlush(dpy);
}

int WEvent() {
    // XPending does not block, so neither does the XNextEvent after it. Xlib may have read several
    // events at once, so more can be queued while the connection itself has nothing to read.
    if (!dpy || !XPending(dpy)) return 0;
    XEvent ev;
    XNextEvent(dpy, &ev);
    switch (ev.type) {
    case KeyPress:
    case KeyRelease: {
        char buf[10];
        KeySym sym = NoSymbol;
        int n = XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
        // Only the first byte of the translated text is passed on. Keys that yield no text, such
        // as function keys, send 0 and are known by their keysym.
        key_push({ev.type == KeyPress, static_cast<std::uint32_t>(sym),
                  n > 0 ? static_cast<std::uint8_t>(buf[0]) : static_cast<std::uint8_t>(0)});
        return 1;
    }
    case ButtonPress: {
        XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
        const XButtonEvent& b = ev.xbutton;
        // Clicks beyond the grid are dropped. With 7x14 cells, a click at pixel 20, 30 reports
        // column 2, row 2.
        if (b.button == Button1 && b.x >= 0 && b.y >= 0 && b.x < scrn.w_width * xw.win_cell.w &&
            b.y < scrn.w_height * xw.win_cell.h)
            Button1Push(b.x / xw.win_cell.w, b.y / xw.win_cell.h, static_cast<std::uint32_t>(b.time));
        return 0;
    }
    case Expose:
        exposed(ev.xexpose);
        return 0;
    case NoExpose:
        return 0;
    case MappingNotify:
        XRefreshKeyboardMapping(&ev.xmapping);
        return 1;
    default:
        return 1;
    }
}

void RewriteVram(int x, int y, int w, int h) {
    cell_box b = cells_of_pixels(x, y, w, h, xw.win_cell, scrn.w_width, scrn.w_height);
    if (b.x2 >= b.x1) rewritex11(b.x1, b.y1, b.x2, b.y2);
}

void rewritex11(int x1, int y1, int x2, int y2) {
    // Calls may come before the window exists or after the connection is lost; they then do
    // nothing. Columns are clipped by row_runs, rows here.
    if (!dpy || !win || scrn.w_width <= 0) return;
    if (y1 < 0) y1 = 0;
    if (y2 > scrn.w_height - 1) y2 = scrn.w_height - 1;
    // Both buffers are sized for one full row, so w_width must not exceed COLS_MAX.
    char text[COLS_MAX];
    XChar2b wide[COLS_MAX];
    for (int y = y1; y <= y2; ++y) {
        const std::uint8_t* row = &scrn.w_vram[static_cast<std::size_t>(y) * static_cast<std::size_t>(scrn.w_width) * 2];
        for (const cell_run& r : row_runs(row, scrn.w_width, x1, x2)) {
            unsigned long fg, bg;
            getcolor(r.attr, xw.win_pixels, fg, bg);
            GC gc = r.dbcs ? kanji_gc : text_gc;
            // The contexts are shared by all runs, so both colours are set anew each time; the
            // image-string calls paint the background along with the glyphs.
            XSetForeground(dpy, gc, fg);
            XSetBackground(dpy, gc, bg);
            const int px = cell_left(r.x, xw.win_cell), base = cell_baseline(y, xw.win_cell);
            if (r.dbcs) {
                int n = 0;
                // The character bytes of the two cells form one 16-bit code, the first cell giving
                // the high byte. The attribute bytes between them are stepped over.
                for (int c = r.x; c + 1 < r.x + r.cells; c += 2, ++n) {
                    wide[n].byte1 = row[c * 2];
                    wide[n].byte2 = row[c * 2 + 2];
                }
                XDrawImageString16(dpy, win, gc, px, base, wide, n);
            } else {
                for (int c = 0; c < r.cells; ++c) text[c] = static_cast<char>(cell_glyph(&row[(r.x + c) * 2]));
                XDrawImageString(dpy, win, gc, px, base, text, r.cells);
            }
            // Drawn after the text, whose background fill would wipe it out. A run of 4 cells from
            // column 3, 7 pixels wide each, is underlined from pixel 21 to 48.
            if (r.attr & ATR_ULINE) {
                const int ly = cell_uline(y, xw.win_cell);
                XDrawLine(dpy, win, line_gc, px, ly, px + r.cells * xw.win_cell.w - 1, ly);
            }
        }
    }
    // Sends the whole redraw in one go; until then the drawing may wait in Xlib's buffer.
    XFlush(dpy);
}

void xbell() {
    // Percent 0 rings at the keyboard's base volume.
    if (dpy) XBell(dpy, 0);
}

// Takes effect at the next exposure, where exposed reads the mode; the window is not touched here.
void resize_control(int mode) { xw.wmode = mode; }

// Without a connection the result is -1, an entry that fd_wait passes over.
int winx11_fd() { return dpy ? ConnectionNumber(dpy) : -1; }

int X11Display::init() {
    // Failures end the program inside winitx11, so a return means success. It must run before
    // open, which uses the connection, fonts and colours set up here.
    winitx11();
    return 0;
}

int X11Display::open(int, int) {
    // The arguments are ignored: the window takes its size from opt.CRTLIN and opt.CRTWID.
    wopenx11();
    return 0;
}

}  // namespace qzterm
