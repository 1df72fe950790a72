// What the terminal core needs of a screen: set it up, open it at a size, redraw a
// cell rectangle from the core's screen copy, ring the bell and take the
// window mode. The X11 window and the in-memory display implement it.
#pragma once

namespace qzterm {

class Display {
public:
    virtual ~Display() = default;
    virtual int init() { return 0; }                             // before the download; failures exit
    virtual int open(int lines, int columns) = 0;                // 0 when the screen is up
    virtual void redraw(int x1, int y1, int x2, int y2) = 0;    // inclusive cell rectangle
    virtual void bell() = 0;
    virtual void set_mode(int mode) = 0;                        // 1 fixed, 0 resizable
};

}  // namespace qzterm
