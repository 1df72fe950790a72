// qzheadless: the terminal with the in-memory display, driven by commands
// on standard input, one per line. Its command line is qznet's, after
// `-commands FILE` when given: the commands then come from FILE (a file or
// a named pipe, opened before anything else), and standard input is the
// console pipe's input, as qznet has it. A line that starts with '#' is a
// comment.
//
//   type TEXT            the characters as keys
//   key NAME             Enter Esc Tab BS Up Down Left Right PgUp PgDn Ins Del
//                        Home End F1..F20 or one character, optionally after
//                        Shift+ and/or Ctrl+
//   hold MODS            presses Shift, Ctrl and/or Alt (joined by '+') and
//                        keeps them down, as a user holding them
//   release              lets go of every held key
//   pause MS             lets MS ms pass, the terminal running meanwhile
//   wait TEXT [SECONDS]  until the screen shows TEXT (default 120 s); exit 1
//                        on time-out
//   absent TEXT          exit 1 when the screen shows TEXT
//   mode N               until the window mode is N (1: a command runs,
//                        the window fixed; 0: none), at most 120 s
//   idle                 until the control program is back at its prompt
//                        with nothing pending (see prompt_back); after 120 s
//                        the screen, which sign is missing, and exit 1 (a
//                        page stop, for one, waits for a key in mode 1). A
//                        number after it (older scripts' quiet time) is
//                        ignored.
//   screen               print the screen as text (UTF-8) and a line "."
//   resize LINES COLUMNS a user resize (held until the window is resizable)
//   line TEXT            a command line: TEXT, Enter, then as idle
//   click COLUMN ROW [MS] a mouse click on that cell (KEY_CLICK), with MS as
//                        its event time in milliseconds (default: the clock's)
//   shift BITS           a KEY_SHIFT with the shift state BITS (KS_* of
//                        common/wire.h, decimal or 0x hex), held until the
//                        next shift; 0 lets go
//   attrs                print each cell's attribute as two hex digits, in
//                        the control program's attribute codes, a row a
//                        line, and a line "."
//   log                  print the requests other than screen requests
//                        received since the last log, a line each: code,
//                        ofs, payload length and, for a message, its text
//                        (control bytes as ^X, LF as ^J); then a line "."
//   quit                 end (status 0)
//
// The end of the commands is an idle, then quit: a script
// that does not end the control program itself still ends (an idle that
// times out ends it with status 1), and one whose last line is EXIT sees
// the control program end the run first.
//
// The run ends with status 0 when the control program ends it, 1 when the
// link is lost. Without -commands standard input carries the commands, so
// the console pipe takes no input; its output goes to standard output.
#include "platform/clock/clock.h"
#include "workstation/memdisplay.h"
#include "workstation/qzcnsx11.h"
#include "workstation/qznet.h"
#include "workstation/qzsysux.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qzterm;

namespace {
constexpr std::uint64_t WAIT_DEFAULT_S = 120;   // a way out, long enough for a loaded machine
constexpr std::uint64_t IDLE_LIMIT_S = 120;

int cmd_fd = 0;                    // where the commands come from
std::deque<std::string> lines;     // commands read, not yet started
std::string partial;               // a line still being read
bool input_ended = false;

// The command in progress: a wait, idle, mode or pause that is not yet
// over, or a datagram that goes once the keys typed before it have gone.
enum { CMD_NONE, CMD_WAIT, CMD_IDLE, CMD_PAUSE, CMD_MODE, CMD_SEND } pending = CMD_NONE;
std::string wait_text;
int wait_mode = 0;
std::uint64_t deadline_us;
int resize_lines = 0, resize_cols = 0;   // a resize held until mode 0
std::function<void()> send_next;         // the datagram of CMD_SEND

// The requests other than screen requests since the last `log`, as lines.
// At most LOG_KEEP are kept; the count of those dropped is told.
constexpr std::size_t LOG_KEEP = 10000;
std::deque<std::string> request_log;
unsigned long log_dropped = 0;

void log_request(unsigned flg, unsigned ofs, const std::uint8_t* payload, std::size_t cnt) {
    if (flg == CRT_VRAM) return;
    std::string line = std::to_string(flg) + " " + std::to_string(ofs) + " " + std::to_string(cnt);
    if (flg == CRT_MESSAGE) {
        line += ' ';
        for (std::size_t i = 0; i < cnt && payload[i]; ++i) {
            std::uint8_t c = payload[i];
            if (c < 0x20 || c == 0x7F) {
                line += '^';
                line += static_cast<char>(c ^ 0x40);
            } else {
                line += static_cast<char>(c);
            }
        }
    }
    if (request_log.size() == LOG_KEEP) {
        request_log.pop_front();
        ++log_dropped;
    }
    request_log.push_back(line);
}

void print_log() {
    if (log_dropped) std::printf("(%lu earlier requests dropped)\n", log_dropped);
    for (const std::string& l : request_log) std::printf("%s\n", l.c_str());
    std::fputs(".\n", stdout);
    std::fflush(stdout);
    request_log.clear();
    log_dropped = 0;
}

void print_attrs() {
    for (const std::string& r : screen_attr_rows()) std::printf("%s\n", r.c_str());
    std::fputs(".\n", stdout);
    std::fflush(stdout);
}

std::uint64_t now_us() { return clock_get().now_us(); }

void read_commands() {
    char buf[4096];
    while (!input_ended && fd_readable(cmd_fd)) {
        ssize_t n = read(cmd_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            input_ended = true;
            if (!partial.empty()) lines.push_back(partial);
            partial.clear();
            lines.push_back("idle");
            lines.push_back("quit");
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                lines.push_back(partial);
                partial.clear();
            } else if (buf[i] != '\r') {
                partial += buf[i];
            }
        }
    }
}

void press(std::uint32_t sym, std::uint8_t lookup) {
    key_push({true, sym, lookup});
    key_push({false, sym, 0});
}

void type_char(unsigned char c) { press(c, c); }

struct named_key {
    const char* name;
    std::uint32_t sym;
    std::uint8_t lookup;
};
const named_key NAMED[] = {
    {"ENTER", SYM_RETURN, '\r'}, {"ESC", SYM_ESCAPE, 0x1B}, {"TAB", SYM_TAB, '\t'},
    {"BS", SYM_BACKSPACE, 0x08}, {"UP", SYM_UP, 0},         {"DOWN", SYM_DOWN, 0},
    {"LEFT", SYM_LEFT, 0},       {"RIGHT", SYM_RIGHT, 0},   {"PGUP", SYM_PRIOR, 0},
    {"PGDN", SYM_NEXT, 0},       {"INS", SYM_INSERT, 0},    {"DEL", SYM_DELETE, 0},
    {"HOME", SYM_HOME, 0},       {"END", SYM_END, 0},
};

std::vector<std::uint32_t> held;   // modifier keys held down by `hold`

// Presses the named modifiers; false for an unknown name.
bool hold_command(const std::string& mods) {
    std::vector<std::uint32_t> syms;
    std::size_t at = 0;
    while (at <= mods.size()) {
        std::size_t plus = mods.find('+', at);
        std::string name = mods.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
        if (strcasecmp(name.c_str(), "Shift") == 0) syms.push_back(SYM_SHIFT_L);
        else if (strcasecmp(name.c_str(), "Ctrl") == 0) syms.push_back(SYM_CONTROL_L);
        else if (strcasecmp(name.c_str(), "Alt") == 0) syms.push_back(SYM_ALT_L);
        else return false;
        if (plus == std::string::npos) break;
        at = plus + 1;
    }
    for (std::uint32_t sym : syms) {
        key_push({true, sym, 0});
        held.push_back(sym);
    }
    return true;
}

void release_command() {
    while (!held.empty()) {
        key_push({false, held.back(), 0});
        held.pop_back();
    }
}

bool starts_ci(const std::string& s, const char* p) { return strncasecmp(s.c_str(), p, std::strlen(p)) == 0; }

// One named key with its modifiers pressed around it; false for an unknown name.
bool key_command(std::string name) {
    bool shift = false, ctrl = false;
    for (;;) {
        if (starts_ci(name, "Shift+") && name.size() > 6) {
            shift = true;
            name.erase(0, 6);
        } else if (starts_ci(name, "Ctrl+") && name.size() > 5) {
            ctrl = true;
            name.erase(0, 5);
        } else {
            break;
        }
    }
    std::uint32_t sym = 0;
    std::uint8_t lookup = 0;
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        if (shift) c = static_cast<unsigned char>(std::toupper(c));
        sym = c;
        lookup = ctrl ? static_cast<std::uint8_t>(c & 0x1F) : c;
    } else if ((name[0] == 'F' || name[0] == 'f') && std::isdigit(static_cast<unsigned char>(name[1]))) {
        int n = std::atoi(name.c_str() + 1);
        if (n < 1 || n > 20) return false;
        sym = SYM_F1 + static_cast<std::uint32_t>(n - 1);
    } else {
        for (const named_key& k : NAMED)
            if (strcasecmp(name.c_str(), k.name) == 0) {
                sym = k.sym;
                lookup = k.lookup;
            }
        if (!sym) return false;
    }
    if (shift) key_push({true, SYM_SHIFT_L, 0});
    if (ctrl) key_push({true, SYM_CONTROL_L, 0});
    press(sym, lookup);
    if (ctrl) key_push({false, SYM_CONTROL_L, 0});
    if (shift) key_push({false, SYM_SHIFT_L, 0});
    return true;
}

void print_screen() {
    std::string t = screen_text();
    std::fwrite(t.data(), 1, t.size(), stdout);
    std::fputs(".\n", stdout);
    std::fflush(stdout);
}

[[noreturn]] void fail(const char* what, const std::string& arg) {
    std::fprintf(stderr, "qzheadless: %s%s\n", what, arg.c_str());
    qz_exit(1);
}

// Whole numbers separated by blanks; false when anything else stands there.
bool numbers(const std::string& s, std::vector<unsigned long>& out) {
    std::size_t at = 0;
    for (;;) {
        at = s.find_first_not_of(' ', at);
        if (at == std::string::npos) return true;
        std::size_t end = s.find(' ', at);
        std::string w = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (w.size() > 10 || w.find_first_not_of("0123456789") != std::string::npos) return false;
        out.push_back(std::stoul(w));
        if (end == std::string::npos) return true;
        at = end;
    }
}

// The sign that the control program is back at its prompt with nothing
// pending, as the link shows it:
//   - the window is resizable (mode 0: every command line runs with the
//     window fixed), and every key typed has been acknowledged (the control
//     program holds them);
//   - after the last key, click or resize a screen request has come in
//     mode 0, with no request after it;
//   - and then two key polls of the control program in a row have passed
//     with no request: two probes, datagrams that change nothing (the shift
//     state and key code as last sent), are acknowledged one after the
//     other with the stream quiet. A key poll flushes the screen before it
//     takes datagrams (a key kept from a command's Esc checks is taken and
//     echoed before the link is read), and a running macro echoes its next
//     line between two polls, so only the line editor's key wait, polling
//     with nothing to show, answers both quietly. The command line may hold
//     text then (a line recalled from the history, for one).
// Without acknowledgements (-noack) the probes say nothing; the screen
// request must then change the screen and leave the command window's
// input row (the row above the function-key bar) holding the prompt
// character alone, up to the pane when it is shown: every command line
// ends with the prompt written on a fresh input row, which the key wait
// sends before it waits (the driver build within ten key polls), while a
// key not yet consumed, the echo of typed text and a command's output never
// leave that row so. A request that changes no character and the
// attribute of one cell at most (a soft cursor's blink, which the key wait
// may send before it reads the keys just typed) says nothing of them.
constexpr int QUIET_PROBES = 2;
bool prompt_shown = false;              // the last request, after the last key, showed the prompt
int quiet_probes = 0;                   // probes answered since then with the stream quiet
bool probing = false;

// The right-hand pane's frame column is drawn in the title attribute; the
// command window ends there on the rows the pane covers.
constexpr std::uint8_t PANE_FRAME_ATTR = 0x30;

// The input row holds a character at its start and blanks up to the pane's
// frame, or up to the row's end when no pane covers it.
bool prompt_row_alone() {
    const int y = scrn.w_height - 2, w = scrn.w_width;
    if (y < 0 || w < 1) return false;
    auto cell = [&](int x) { return &scrn.w_vram[(static_cast<std::size_t>(y) * w + x) * 2]; };
    auto blank = [](const std::uint8_t* c) { return (c[0] == ' ' || c[0] == 0) && !(c[1] & ATR_KANJI_MASK); };
    if (blank(cell(0))) return false;
    for (int x = 1; x < w; ++x) {
        if (attr_from_wire(cell(x)[1]) == PANE_FRAME_ATTR) break;
        if (!blank(cell(x))) return false;
    }
    return true;
}

// A key, a click or a resize may start something: the prompt must be shown
// again. A change of the shift keys alone shows no prompt anew, but the
// probes begin again.
void on_key_delivered(std::uint16_t type) {
    if (probing) return;
    if (type != KEY_SHIFT) prompt_shown = false;
    quiet_probes = 0;
}

// The screen as the last screen request left it (without acknowledgements).
std::vector<std::uint8_t> screen_before;

// Whether the screen request just served did more than a soft cursor's
// blink: changed a character, or the attributes of more than one cell.
bool screen_changed() {
    bool more = scrn.w_vram.size() != screen_before.size();
    for (std::size_t i = 0, attrs = 0; !more && i + 1 < scrn.w_vram.size(); i += 2)
        more = scrn.w_vram[i] != screen_before[i] || (scrn.w_vram[i + 1] != screen_before[i + 1] && ++attrs > 1);
    screen_before = scrn.w_vram;
    return more;
}

// Each request served: logged, and the prompt's signs brought up to date.
void on_request(unsigned flg, unsigned ofs, const std::uint8_t* payload, std::size_t cnt) {
    log_request(flg, ofs, payload, cnt);
    if (flg == CRT_VRAM && !opt.net_ack_ctl && !screen_changed()) return;
    prompt_shown = flg == CRT_VRAM && svc.win_mode == 0 && (opt.net_ack_ctl || prompt_row_alone());
    quiet_probes = 0;
}

bool prompt_signs() { return svc.win_mode == 0 && !key_pending() && resize_lines == 0 && prompt_shown; }

// One probe: a datagram that changes nothing, sent with acknowledgement
// (serving the stream meanwhile); counted when nothing came on the stream.
void probe() {
    const long before = svc.requests_served;
    const std::uint8_t keep_shift = keys.shift_stat, keep_code = keys.scan_code, keep_asc = keys.asc_code;
    keys.shift_stat = keys.last_shift;
    keys.scan_code = keys.last_code;
    keys.asc_code = 0;
    probing = true;
    const int r = key_send_type(KEY_SHIFT);
    probing = false;
    keys.shift_stat = keep_shift;
    keys.scan_code = keep_code;
    keys.asc_code = keep_asc;
    if (r == 0 && svc.requests_served == before && !fd_readable(net.crt_fd) && prompt_signs()) ++quiet_probes;
    else quiet_probes = 0;
}

bool prompt_back() {
    if (!prompt_signs()) return false;
    if (!opt.net_ack_ctl) return true;
    if (quiet_probes < QUIET_PROBES) probe();
    return quiet_probes >= QUIET_PROBES;
}

// Waits until the control program is back at its prompt (prompt_back).
// Each idle probes afresh: the probes of an earlier one say nothing of now
// (the control program may have gone since).
void start_idle() {
    quiet_probes = 0;
    deadline_us = now_us() + IDLE_LIMIT_S * 1000000;
    pending = CMD_IDLE;
}

// Starts the next command; waits and idles stay pending.
void start_command(const std::string& line) {
    std::size_t sp = line.find(' ');
    std::string cmd = line.substr(0, sp);
    std::string arg = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (cmd.empty() || cmd[0] == '#') return;   // a blank line, or a comment
    if (cmd == "type") {
        for (unsigned char c : arg) type_char(c);
    } else if (cmd == "line") {
        for (unsigned char c : arg) type_char(c);
        key_command("Enter");
        start_idle();
    } else if (cmd == "key") {
        if (!key_command(arg)) fail("unknown key: ", arg);
    } else if (cmd == "hold") {
        if (!hold_command(arg)) fail("unknown modifier: ", arg);
    } else if (cmd == "release") {
        release_command();
    } else if (cmd == "pause") {
        deadline_us = now_us() + std::strtoull(arg.c_str(), nullptr, 10) * 1000;
        pending = CMD_PAUSE;
    } else if (cmd == "wait") {
        std::uint64_t secs = WAIT_DEFAULT_S;
        std::size_t last = arg.rfind(' ');
        if (last != std::string::npos && last + 1 < arg.size() &&
            arg.find_first_not_of("0123456789", last + 1) == std::string::npos) {
            secs = std::strtoull(arg.c_str() + last + 1, nullptr, 10);
            arg.erase(last);
        }
        wait_text = arg;
        deadline_us = now_us() + secs * 1000000;
        pending = CMD_WAIT;
    } else if (cmd == "absent") {
        if (screen_shows(arg)) {
            print_screen();
            fail("the screen shows: ", arg);
        }
    } else if (cmd == "mode") {
        if (arg != "0" && arg != "1") fail("mode needs 0 or 1: ", arg);
        wait_mode = arg[0] - '0';
        deadline_us = now_us() + WAIT_DEFAULT_S * 1000000;
        pending = CMD_MODE;
    } else if (cmd == "idle") {
        start_idle();
    } else if (cmd == "screen") {
        print_screen();
    } else if (cmd == "resize") {
        int l = 0, c = 0;
        if (std::sscanf(arg.c_str(), "%d %d", &l, &c) != 2) fail("resize needs LINES COLUMNS: ", arg);
        resize_lines = l;
        resize_cols = c;
    } else if (cmd == "click") {
        std::vector<unsigned long> n;
        if (!numbers(arg, n) || n.size() < 2 || n.size() > 3 || n[0] > 0xFFFF || n[1] > 0xFFFF ||
            (n.size() == 3 && n[2] > 0xFFFFFFFFul))
            fail("click needs COLUMN ROW [MS]: ", arg);
        unsigned long col = n[0], row = n[1];
        std::uint32_t t = n.size() == 3 ? static_cast<std::uint32_t>(n[2]) : static_cast<std::uint32_t>(now_us() / 1000);
        send_next = [col, row, t] { Button1Push(static_cast<int>(col), static_cast<int>(row), t); };
        pending = CMD_SEND;
    } else if (cmd == "shift") {
        char* end = nullptr;
        unsigned long bits = std::strtoul(arg.c_str(), &end, 0);
        if (arg.empty() || *end || bits > 0xFF) fail("shift needs BITS (0 to 255): ", arg);
        send_next = [bits] {
            keys.mod_state = keys.shift_stat = static_cast<std::uint8_t>(bits);
            key_send_type(KEY_SHIFT);
            keys.last_shift = keys.shift_stat;
        };
        pending = CMD_SEND;
    } else if (cmd == "attrs") {
        print_attrs();
    } else if (cmd == "log") {
        print_log();
    } else if (cmd == "quit") {
        qz_exit(0);
    } else {
        fail("unknown command: ", line);
    }
}

// Whether the pending command is done; a time-out ends the terminal.
void check_pending() {
    std::uint64_t t = now_us();
    if (pending == CMD_WAIT) {
        if (screen_shows(wait_text)) pending = CMD_NONE;
        else if (t >= deadline_us) {
            print_screen();
            fail("time-out waiting for: ", wait_text);
        }
    } else if (pending == CMD_IDLE) {
        if (prompt_back())
            pending = CMD_NONE;
        else if (t >= deadline_us) {
            char why[160];
            std::snprintf(why, sizeof why, " (window mode %d, %s, %s, last request %llu ms ago)", svc.win_mode,
                          key_pending() ? "keys left to send" : "no key left",
                          prompt_shown ? "the prompt shown" : "no prompt shown since the last key",
                          static_cast<unsigned long long>((t - svc.last_request_us) / 1000));
            print_screen();
            fail("time-out waiting for the prompt", why);
        }
    } else if (pending == CMD_MODE) {
        if (svc.win_mode == wait_mode) pending = CMD_NONE;
        else if (t >= deadline_us) {
            print_screen();
            fail("time-out waiting for window mode ", std::to_string(wait_mode));
        }
    } else if (pending == CMD_PAUSE) {
        if (t >= deadline_us) pending = CMD_NONE;
    } else if (pending == CMD_SEND) {
        if (!key_pending()) {
            pending = CMD_NONE;
            send_next();
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    term_reset();
    if (argc >= 3 && std::strcmp(argv[1], "-commands") == 0) {
        // A named pipe's open waits for its writer.
        cmd_fd = open(argv[2], O_RDONLY | O_CLOEXEC);
        if (cmd_fd < 0) {
            std::fprintf(stderr, "qzheadless: %s: %s\n", argv[2], std::strerror(errno));
            return 1;
        }
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    } else {
        svc.pipe_in_fd = -1;                   // standard input carries the commands
    }
    // No takeover from a script, unless QZH_TAKEOVER=1 asks for one (tests
    // of a second terminal that takes the server over).
    static const bool takeover = [] {
        const char* v = std::getenv("QZH_TAKEOVER");
        return v && std::string(v) == "1";
    }();
    hooks.ask_char = [] { return static_cast<int>(takeover ? 'y' : 'n'); };
    hooks.request_hook = on_request;
    hooks.key_delivered_hook = on_key_delivered;
    MemDisplay screen;
    term_start(argc, argv, screen);
    // An interrupt ends the run at once: there is nobody to ask.
    sys.interrupt_hook = [] {
        if (net.key_fd >= 0) send_key_reset(net.key_fd);
        net_close_all();
        qz_exit(0);
    };
    while (net.run_state == RUN_GOING) {
        if (sys.sigint_flag) sys.interrupt_hook();
        int busy = term_step();
        if (net.run_state != RUN_GOING) break;
        if (resize_lines && svc.win_mode == 0 && !key_pending()) {
            term_resize(resize_lines, resize_cols);
            resize_lines = resize_cols = 0;
            busy = 1;
        }
        read_commands();
        if (pending != CMD_NONE) check_pending();
        while (pending == CMD_NONE && !lines.empty()) {
            std::string line = lines.front();
            lines.pop_front();
            start_command(line);
            if (pending != CMD_NONE) check_pending();
        }
        if (!busy) term_wait(input_ended ? -1 : cmd_fd, 1000);
    }
    qz_exit(term_status());
}
