// The real terminal in an X window on a private Xvfb display, against the
// real control program started by the download service, as the run
// command starts them. The window is grabbed with xwd (kept as PNG files
// in the work folder for a human look) and cells of known attributes are
// checked pixel by pixel; keys are typed with xdotool; a resize goes
// through the window size, as a window manager applies the size hints.
// The session runs on link ports of the test's own. Every wait is bounded
// polling, and every process started ends with the test, on failure too.
// gtest first: Xlib defines None.
#include <gtest/gtest.h>
#include "tests/support/files.h"
#include "tests/support/ports.h"
#include "tests/support/process.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
using rgb = std::array<int, 3>;

// Colours of the default names in the server's colour database.
constexpr rgb FG = {0, 0, 0};            // "Gray0"
constexpr rgb BG = {190, 190, 190};      // "grey"
constexpr rgb CYAN = {0, 255, 255};      // the blue slot
constexpr rgb YELLOW = {238, 238, 0};    // "Yellow2"
constexpr int CW = 7, CH = 14;           // the 7x14 and rk14 cells

const std::string BIN = QZ_BIN_DIR;
// Every wait below ends on what it waits for (a file's text, a window, a
// grab that shows the screen); its limit only ends a hang, so it is
// generous: a loaded machine (and a sanitizer build) can take long.
constexpr int SIGN_WAIT_S = 120;

bool have(const char* prog) {
    std::string cmd = std::string("command -v ") + prog + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Output of a shell command (bounded by timeout(1)).
std::string sh(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(("timeout 20 " + cmd).c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    rgb at(int x, int y) const {
        size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
        return {px[i], px[i + 1], px[i + 2]};
    }
    bool has_cell(int col, int row) const { return (col + 1) * CW <= w && (row + 1) * CH <= h; }
};

// A binary PPM (P6, maxval 255).
Image parse_ppm(const std::string& d) {
    Image im;
    size_t p = 0;
    auto token = [&]() {
        while (p < d.size() && (std::isspace(static_cast<unsigned char>(d[p])) || d[p] == '#')) {
            if (d[p] == '#')
                while (p < d.size() && d[p] != '\n') ++p;
            else
                ++p;
        }
        size_t s = p;
        while (p < d.size() && !std::isspace(static_cast<unsigned char>(d[p]))) ++p;
        return d.substr(s, p - s);
    };
    if (token() != "P6") return im;
    int w = std::atoi(token().c_str()), h = std::atoi(token().c_str()), mx = std::atoi(token().c_str());
    ++p;
    if (mx != 255 || w <= 0 || h <= 0 || d.size() < p + static_cast<size_t>(w) * static_cast<size_t>(h) * 3) return im;
    im.w = w;
    im.h = h;
    im.px.assign(d.begin() + static_cast<long>(p), d.begin() + static_cast<long>(p) + w * h * 3);
    return im;
}

// The pixels of a cell: which are fg, and whether every pixel is fg or bg.
struct CellLook {
    std::vector<bool> mask;
    int fg = 0, bg = 0, other = 0;
};
CellLook look(const Image& im, int col, int row, rgb fg, rgb bg, int cells = 1) {
    CellLook c;
    for (int y = row * CH; y < (row + 1) * CH; ++y)
        for (int x = col * CW; x < (col + cells) * CW; ++x) {
            rgb p = im.at(x, y);
            bool f = p == fg;
            c.mask.push_back(f);
            if (f) ++c.fg;
            else if (p == bg) ++c.bg;
            else ++c.other;
        }
    return c;
}
// Only bg pixels.
bool blank(const Image& im, int col, int row, rgb bg) {
    CellLook c = look(im, col, row, {-1, -1, -1}, bg);
    return c.other == 0 && c.bg == CW * CH;
}
// A glyph: fg on bg, both present, nothing else.
bool glyph(const Image& im, int col, int row, rgb fg, rgb bg) {
    CellLook c = look(im, col, row, fg, bg);
    return c.other == 0 && c.fg > 0 && c.bg > 0;
}

// Cells of a row that show a glyph in fg on bg.
int glyphs_in_row(const Image& im, int row, rgb fg, rgb bg) {
    int n = 0;
    for (int col = 0; im.has_cell(col, row); ++col) n += glyph(im, col, row, fg, bg) ? 1 : 0;
    return n;
}

class XWindow : public ::testing::Test {
protected:
    std::string work, disp;
    PortLease ports;
    Child xvfb, serv, term;
    std::string win;
    int shots = 0;

    void SetUp() override {
        for (const char* p : {"Xvfb", "xdotool", "xwd", "xwdtopnm", "pnmtopng", "xprop"})
            if (!have(p)) GTEST_SKIP() << p << " is not installed (scripts/setup.sh installs it)";
        // Each ctest run (the parent process) keeps its grabs in a folder of
        // its own; the folders of runs that have ended go.
        const std::string run = std::string(QZ_WORK_DIR) + "/run-" + std::to_string(getppid());
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(QZ_WORK_DIR, ec)) {
            const std::string name = e.path().filename().string();
            const long pid = name.rfind("run-", 0) == 0 ? std::atol(name.c_str() + 4) : 0;
            if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(e.path(), ec);
        }
        work = run + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        sh("rm -rf '" + work + "'");
        mkdir(QZ_WORK_DIR, 0755);
        mkdir(run.c_str(), 0755);
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0) << work;
        ports.to_env();
        start_xvfb();
    }

    void TearDown() override {
        stop_child(term);
        stop_child(serv);
        stop_child(xvfb);
    }

    // A display number nobody uses: no lock file and no socket. Two test
    // runs may start a server on the same number at once: the display is
    // ours only when the lock file names our server.
    void start_xvfb() {
        for (int n = 90 + getpid() % 50; n < 400; ++n) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            if (access(lock.c_str(), F_OK) == 0 || access(sock.c_str(), F_OK) == 0) continue;
            disp = ":" + std::to_string(n);
            const std::string log = work + "/xvfb.log";
            // -noreset: an X server resets when its last client goes (the
            // probes below, xdotool's searches), and refuses connections
            // meanwhile; the terminal's own connection must not meet one.
            xvfb = start_process({"Xvfb", disp, "-screen", "0", "1280x1200x24", "-nolisten", "tcp", "-noreset"}, log,
                                 log);
            if (poll_until(SIGN_WAIT_S, [&] { return access(sock.c_str(), F_OK) == 0 || !child_running(xvfb); }, 100) &&
                access(sock.c_str(), F_OK) == 0 && !sh("xprop -display " + disp + " -root _XKB_RULES_NAMES 2>&1").empty() &&
                child_running(xvfb) && std::atoi(file_text(lock).c_str()) == xvfb.pid)
                return;
            stop_child(xvfb);
        }
        FAIL() << "no free X display";
    }

    // The download service, then the terminal with the control program and its options.
    void start_session(const std::vector<std::string>& options) {
        serv = start_process({BIN + "/qzserv", "--once"}, work + "/serv.log", work + "/serv.log", false, work);
        ASSERT_TRUE(wait_for_text(work + "/serv.log", "listening", 1, SIGN_WAIT_S))
            << file_text(work + "/serv.log");
        // -ack: each key waits for its acknowledgement, so typed text is never
        // lost to the control program's eight keys of type-ahead.
        std::vector<std::string> args = {BIN + "/qznet", "-display", disp, "-ack", BIN + "/nkqzvr"};
        args.insert(args.end(), options.begin(), options.end());
        term = start_process(args, work + "/term.log", work + "/term.log", false, work);
        ASSERT_TRUE(poll_until(SIGN_WAIT_S, [&] {
            win = sh("env DISPLAY=" + disp + " xdotool search --name '^VELDRAN$' 2>/dev/null");
            while (!win.empty() && (win.back() == '\n' || win.back() == ' ')) win.pop_back();
            return !win.empty() && win.find('\n') == std::string::npos;
        }, 100)) << file_text(work + "/term.log");
    }

    std::string xd(const std::string& args) { return sh("env DISPLAY=" + disp + " xdotool " + args + " 2>&1"); }

    // The window's contents; the last grab is also kept as a PNG.
    Image grab(const char* name = nullptr) {
        std::string ppm = work + "/grab.ppm";
        sh("sh -c \"xwd -silent -nobdrs -display " + disp + " -id " + win + " | xwdtopnm > '" + ppm + "' 2>/dev/null\"");
        Image im = parse_ppm(file_text(ppm));
        if (name) sh("sh -c \"pnmtopng '" + ppm + "' > '" + work + "/" + std::to_string(++shots) + "-" + name + ".png'\"");
        return im;
    }

    // Polls grabs until the check holds; the last grab.
    Image grab_until(int seconds, const char* name, const std::function<bool(const Image&)>& ok) {
        Image im;
        poll_until(seconds, [&] {
            im = grab();
            return im.w > 0 && ok(im);
        }, 100);
        grab(name);
        return im;
    }

    void type_line(const std::string& text) {
        xd("windowfocus --sync " + win);
        xd("type --delay 50 '" + text + "'");
        xd("key Return");
    }

    // Ends the run as a user does: EXIT n. Both programs end.
    void end_session(int code) {
        type_line("EXIT " + std::to_string(code));
        EXPECT_EQ(wait_child(term, SIGN_WAIT_S), 0) << file_text(work + "/term.log");
        EXPECT_EQ(wait_child(serv, SIGN_WAIT_S), code) << file_text(work + "/serv.log");
    }
};

// Screen of 55 lines x 80 columns: code title row 0, command title row 41,
// prompt row 54, function-key bar row 55.
bool at_prompt(const Image& im, int lines) {
    return im.w == 80 * CW && im.h == (lines + 1) * CH && glyph(im, 0, lines - 1, FG, BG) && blank(im, 0, 0, CYAN);
}

// The bar: ' ', '1' (yellow slot), then per key a 6-cell reverse label and
// its next key number; "(16)" or "(10)" from column 72.
void check_bar(const Image& im, int row) {
    EXPECT_TRUE(blank(im, 0, row, BG));                 // attribute 0: normal blank
    EXPECT_TRUE(glyph(im, 1, row, YELLOW, BG));         // "1", yellow slot
    EXPECT_TRUE(blank(im, 2, row, FG));                 // " File ": reverse
    EXPECT_TRUE(glyph(im, 3, row, BG, FG));
    EXPECT_TRUE(glyph(im, 8, row, YELLOW, BG));         // "2"
    EXPECT_TRUE(glyph(im, 72, row, FG, BG));            // "(" normal
}

TEST_F(XWindow, ShowsTheScreenInAttributeColoursTakesKeysAndResizes) {
    start_session({"-!"});
    Image im = grab_until(SIGN_WAIT_S, "start", [](const Image& i) { return at_prompt(i, 55); });
    ASSERT_TRUE(at_prompt(im, 55)) << file_text(work + "/term.log");

    // Title rows: reverse on the blue slot, the text in the foreground.
    EXPECT_TRUE(blank(im, 0, 0, CYAN));
    EXPECT_TRUE(blank(im, 79, 0, CYAN));
    EXPECT_EQ(glyphs_in_row(im, 0, FG, CYAN), 4);       // "Code"
    EXPECT_TRUE(blank(im, 0, 41, CYAN));
    EXPECT_EQ(glyphs_in_row(im, 41, FG, CYAN), 7);      // "Command"
    // The code window (right of its disassembly rows) and the command
    // window: normal cells.
    EXPECT_TRUE(blank(im, 70, 10, BG));
    EXPECT_TRUE(blank(im, 40, 30, BG));
    EXPECT_TRUE(glyph(im, 0, 54, FG, BG));              // the prompt
    check_bar(im, 55);
    // "(16)": the 6 has the shape of the bar's key number 6.
    EXPECT_EQ(look(im, 74, 55, FG, BG).mask, look(im, 36, 55, YELLOW, BG).mask);

    // Hints for the window manager: limits and steps in cells.
    std::string hints = sh("xprop -display " + disp + " -id " + win + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 560 by 322"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 1050 by 1120"), std::string::npos) << hints;
    EXPECT_NE(hints.find("resize increment: 7 by 14"), std::string::npos) << hints;

    // A command typed into the window: N 10 turns the radix mark to (10).
    type_line("N 10");
    im = grab_until(SIGN_WAIT_S, "radix10", [](const Image& i) {
        return look(i, 74, 55, FG, BG).mask == look(i, 65, 55, YELLOW, BG).mask;
    });
    EXPECT_EQ(look(im, 74, 55, FG, BG).mask, look(im, 65, 55, YELLOW, BG).mask) << "the radix mark shows (10)";
    EXPECT_TRUE(glyph(im, 0, 54, FG, BG));

    // A resize: 100 x 31 cells. The control program lays out for 30 lines
    // and sends the whole screen: titles at rows 0 and 22, bar at row 30.
    xd("windowsize " + win + " 700 434");
    auto relaid = [](int lines, int cols) {
        return [lines, cols](const Image& i) {
            return i.w == cols * CW && i.h == (lines + 1) * CH && glyph(i, 1, lines, YELLOW, BG) &&
                   blank(i, 0, 0, CYAN) && blank(i, 0, lines * 10 / 13 - 1, CYAN);
        };
    };
    im = grab_until(SIGN_WAIT_S, "resized", relaid(30, 100));
    ASSERT_TRUE(relaid(30, 100)(im)) << im.w << "x" << im.h;
    EXPECT_TRUE(blank(im, 99, 0, CYAN));
    EXPECT_TRUE(blank(im, 99, 22, CYAN));
    check_bar(im, 30);
    EXPECT_TRUE(blank(im, 90, 10, BG));

    // Too small: kept at 80 x 23 cells (22 lines).
    xd("windowsize " + win + " 300 200");
    auto small = [&](const Image& i) { return i.w == 80 * CW && i.h == 23 * CH && relaid(22, 80)(i); };
    im = grab_until(SIGN_WAIT_S, "clamped", small);
    ASSERT_TRUE(small(im)) << im.w << "x" << im.h;
    check_bar(im, 22);

    end_session(3);
}

// A reference glyph of the double-byte font, drawn by the same server:
// the mask of one character (two cells wide).
std::vector<bool> jis_glyph(const std::string& disp, unsigned code) {
    std::vector<bool> mask;
    ::Display* d = XOpenDisplay(disp.c_str());
    if (!d) return mask;
    XFontStruct* f = XLoadQueryFont(d, "k14");
    if (f) {
        Pixmap pm = XCreatePixmap(d, DefaultRootWindow(d), 2 * CW, CH, static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
        XGCValues v{};
        v.foreground = BlackPixel(d, DefaultScreen(d));
        v.background = WhitePixel(d, DefaultScreen(d));
        v.font = f->fid;
        GC gc = XCreateGC(d, pm, GCForeground | GCBackground | GCFont, &v);
        // A new pixmap's contents are undefined: clear it before drawing.
        XSetForeground(d, gc, v.background);
        XFillRectangle(d, pm, gc, 0, 0, 2 * CW, CH);
        XSetForeground(d, gc, v.foreground);
        XChar2b c{static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF)};
        XDrawImageString16(d, pm, gc, 0, CH - 2, &c, 1);
        XImage* img = XGetImage(d, pm, 0, 0, 2 * CW, CH, AllPlanes, ZPixmap);
        if (img) {
            for (int y = 0; y < CH; ++y)
                for (int x = 0; x < 2 * CW; ++x) mask.push_back(XGetPixel(img, x, y) == v.foreground);
            XDestroyImage(img);
        }
        XFreeGC(d, gc);
        XFreePixmap(d, pm);
        XFreeFont(d, f);
    }
    XCloseDisplay(d);
    return mask;
}

// Columns of a row where the two-cell mask appears in fg on bg.
std::vector<int> find_wide(const Image& im, int row, const std::vector<bool>& mask, rgb fg, rgb bg) {
    std::vector<int> at;
    for (int col = 0; im.has_cell(col + 1, row); ++col) {
        CellLook c = look(im, col, row, fg, bg, 2);
        if (c.other == 0 && c.mask == mask) at.push_back(col);
    }
    return at;
}

TEST_F(XWindow, JapaneseModeShowsDoubleByteTextInTheJapaneseFonts) {
    const auto ko = jis_glyph(disp, 0x2533);            // the first character of the code title
    ASSERT_EQ(ko.size(), static_cast<size_t>(2 * CW * CH)) << "no k14 font";
    start_session({"-!", "-J"});
    Image im = grab_until(SIGN_WAIT_S, "start", [&](const Image& i) { return at_prompt(i, 55) && !find_wide(i, 0, ko, FG, CYAN).empty(); });
    ASSERT_TRUE(at_prompt(im, 55)) << file_text(work + "/term.log");
    // The code title: its first character whole across two cells, in the title's colours.
    std::vector<int> at = find_wide(im, 0, ko, FG, CYAN);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_GE(at[0], 34);

    // An unknown command: the error message in Japanese, normal colours.
    const auto e = jis_glyph(disp, 0x2528);             // a character of the command error
    type_line("ZZZ");
    auto shown = [&](const Image& i) {
        for (int row = 42; row < 55; ++row)
            if (!find_wide(i, row, e, FG, BG).empty()) return true;
        return false;
    };
    im = grab_until(SIGN_WAIT_S, "message", shown);
    EXPECT_TRUE(shown(im)) << "the message's first character";
    check_bar(im, 55);
    end_session(0);
}

// The real terminal's bridge: a local client writes target memory, reads
// it back and types a command line, and the prompt follows; at the end no
// name of the bridge is left.
TEST_F(XWindow, ALocalClientReachesTheDebuggerThroughTheTerminal) {
    const std::string fifo = work + "/fifo";
    ASSERT_EQ(mkdir(fifo.c_str(), 0700), 0);
    setenv("QZ_FIFO_DIR", fifo.c_str(), 1);
    start_session({});
    unsetenv("QZ_FIFO_DIR");
    Image im = grab_until(SIGN_WAIT_S, "start", [](const Image& i) { return at_prompt(i, 55); });
    ASSERT_TRUE(at_prompt(im, 55)) << file_text(work + "/term.log");
    ASSERT_TRUE(poll_until(SIGN_WAIT_S, [&] { return file_text(fifo + "/qzn64_c").size() > 1; }, 100));
    const std::string client = "env QZ_FIFO_DIR='" + fifo + "' " + BIN + "/qzclient ";
    EXPECT_EQ(sh(client + "-s qz28 2 0x80100000"), "cmd=00000002 par1=00000000 par2=00000000 size=0\n");
    EXPECT_EQ(sh(client + "1 0x80100000 4"),
              "cmd=00000001 par1=00000000 par2=00000000 size=8\nstatus=0\n71 7a 32 38 00 00 00 00 \n");
    EXPECT_EQ(sh(client + "-s 'DW 80100000' 5"), "cmd=00000005 par1=00000000 par2=00000000 size=0\n");
    // The dump's row, then the prompt alone again.
    im = grab_until(SIGN_WAIT_S, "line", [](const Image& i) { return at_prompt(i, 55) && glyphs_in_row(i, 53, FG, BG) > 40; });
    EXPECT_GT(glyphs_in_row(im, 53, FG, BG), 40);   // 80100000  717A 3238 ...  qz28
    EXPECT_TRUE(at_prompt(im, 55));
    end_session(0);
    for (const char* name : {"qzn64", "qzn64_s", "qzn64_c"}) EXPECT_FALSE(file_exists(fifo + "/" + name)) << name;
}
}  // namespace

// A click on a code row through the real terminal places the code cursor
// there (and gives the code window the focus): F9 then sets a breakpoint on
// that row of the disassembly, which the terminal underlines to its end.
TEST_F(XWindow, AClickPlacesTheCodeCursor) {
    start_session({"-!"});
    Image im = grab_until(SIGN_WAIT_S, "start", [](const Image& i) { return at_prompt(i, 55); });
    ASSERT_TRUE(at_prompt(im, 55)) << file_text(work + "/term.log");
    // The underline of a blank cell right of the row's text.
    auto underlined = [](const Image& i, int row) {
        int lit = 0;
        for (int x = 70 * CW; x < 71 * CW; ++x) lit += i.at(x, row * CH + CH - 2) == BG ? 0 : 1;
        return lit == CW;
    };
    EXPECT_FALSE(underlined(im, 10));
    xd("mousemove --window " + win + " " + std::to_string(30 * CW + 3) + " " + std::to_string(10 * CH + 7));
    xd("click 1");
    xd("key F9");
    im = grab_until(SIGN_WAIT_S, "breakpoint", [&](const Image& i) { return underlined(i, 10); });
    EXPECT_TRUE(underlined(im, 10));
    EXPECT_FALSE(underlined(im, 9));
    EXPECT_FALSE(underlined(im, 11));
    end_session(4);
}
