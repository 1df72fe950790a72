// The simulation's settings file: "key = value" lines.
#include "platform/sim/control/settings.h"
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qzsim {

namespace {

// Turns "key = value" text into a SimSettings record. Control starts in settings_from_env, which
// loads the defaults and the file's text, then goes to settings_parse, which cuts the text into
// lines and passes each pair to apply. There the key selects a field and the small parsers above
// it convert and range-check the value. Fields are stored in a working copy that replaces the
// caller's record only after the last line has passed, and when a key occurs twice the later line
// wins.
std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    // For an all-blank string a has met b by now, so the result is empty.
    return s.substr(a, b - a);
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which bytes above 0x7F can be.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Accepts digits only, with no sign or inner blank, and leaves out untouched on failure.
bool parse_u64(const std::string& v, u64& out) {
    if (v.empty()) return false;
    int base = 10;
    std::size_t i = 0;
    // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and fails at the
    // 'x'. A leading zero alone does not mean octal: "010" is ten.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        i = 2;
    }
    u64 n = 0;
    for (; i < v.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(v[i])));
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        // Tests for overflow before multiplying, since the wrapped result could not be told from a
        // good one. For 18446744073709551616 the last step has n = 1844674407370955161 and d = 6;
        // the limit is (2^64 - 1 - 6) / 10 = 1844674407370955160, so it is refused, while a last
        // digit of 5 still passes.
        if (n > (~u64{0} - static_cast<u64>(d)) / static_cast<u64>(base)) return false;
        n = n * static_cast<u64>(base) + static_cast<u64>(d);
    }
    out = n;
    return true;
}

// A number above max has already been written to out when this returns false, so callers use out
// only after true.
bool parse_num(const std::string& v, u64 max, u64& out) { return parse_u64(v, out) && out <= max; }

// The caller must pass a max that fits in T, because the cast would silently drop higher bits. dst
// keeps its old value on failure.
template <typename T>
bool num_into(const std::string& v, u64 max, T& dst) {
    u64 n;
    if (!parse_num(v, max, n)) return false;
    dst = static_cast<T>(n);
    return true;
}

bool parse_bool(const std::string& v, bool& out) {
    const std::string l = lower(v);
    if (l == "on" || l == "yes" || l == "1") { out = true; return true; }
    if (l == "off" || l == "no" || l == "0") { out = false; return true; }
    return false;
}

// "a,b" or "a,b,c" of numbers.
bool parse_list(const std::string& v, u64* out, int n) {
    std::size_t pos = 0;
    for (int k = 0; k < n; ++k) {
        // The last number takes all the remaining text, so surplus entries are caught: "1,2,3"
        // read as two numbers leaves "2,3" for the second, and parse_u64 refuses the comma. Too
        // few commas end in npos, and an empty entry fails as a number.
        const std::size_t comma = k + 1 < n ? v.find(',', pos) : v.size();
        if (comma == std::string::npos) return false;
        if (!parse_u64(trim(v.substr(pos, comma - pos)), out[k])) return false;
        pos = comma + 1;
    }
    return true;
}

// One key. false: the value is not acceptable; unknown set when the key is not known.
bool apply(const std::string& key, const std::string& v, SimSettings& s, bool& unknown) {
    // Cleared first so that a false return from any known key is reported as a bad value rather
    // than an unknown key.
    unknown = false;
    // Lowercase copy for comparing keywords only; paths are stored from v, which keeps its case.
    const std::string lv = lower(v);
    if (key == "board") {
        if (lv == "if1") s.board_kind = 0;
        else if (lv == "pccard") s.board_kind = 1;
        else if (lv == "if2") s.board_kind = 2;
        else return false;
        return true;
    }
    if (key == "port") return num_into(v, 0xFFFF, s.port);
    if (key == "pccard_driver") return parse_bool(v, s.pccard_driver);
    if (key == "pccard_port") return num_into(v, 0xFFFF, s.pccard_port);
    if (key == "pccard_strict") return parse_bool(v, s.pccard_strict);
    if (key == "emu_mb") {
        u64 n;
        if (!parse_num(v, 64, n) || (n != 4 && n != 8 && n != 16 && n != 32 && n != 64)) return false;
        s.emu_mb = static_cast<u32>(n);
        return true;
    }
    if (key == "rdram_mb") {
        u64 n;
        if (!parse_num(v, 8, n) || (n != 4 && n != 8)) return false;
        s.rdram_mb = static_cast<u32>(n);
        return true;
    }
    if (key == "rdram_fill") {
        if (lv == "zero") s.rdram_fill = FILL_ZERO;
        else if (lv == "pattern") s.rdram_fill = FILL_PATTERN;
        else return false;
        return true;
    }
    if (key == "seed") return num_into(v, 0xFFFFFFFF, s.seed);
    if (key == "power") return parse_bool(v, s.power);
    if (key == "fpga_preconfigured") return parse_bool(v, s.fpga_preconfigured);
    if (key == "boot_checksum") return parse_bool(v, s.boot_checksum);
    if (key == "cassette") {
        // An empty value is accepted and means no cassette, so a file can clear a path set
        // earlier.
        s.cassette = v;
        return true;
    }
    if (key == "time") {
        if (lv == "wall") s.time = TIME_WALL;
        else if (lv == "virtual") s.time = TIME_VIRTUAL;
        else return false;
        return true;
    }
    if (key == "port_cost_us") return num_into(v, 1000000, s.port_cost_us);
    if (key == "wall_cap_us") return num_into(v, 10000000, s.wall_cap_us);
    if (key == "cpu_rate") {
        u64 n;
        if (!parse_num(v, 10000, n) || n == 0) return false;
        s.cpu_rate = static_cast<u32>(n);
        return true;
    }
    if (key == "boot_delay_us") return num_into(v, 0xFFFFFFFF, s.boot_delay_us);
    if (key == "mon_cmd_us") return num_into(v, 0xFFFFFFFF, s.mon_cmd_us);
    if (key == "mon_word_us") return num_into(v, 0xFFFFFFFF, s.mon_word_us);
    if (key == "force_break") return parse_bool(v, s.force_break);
    if (key == "force_break_after") return num_into(v, ~u64{0}, s.force_break_after);
    if (key == "sample_withdraw_us") return num_into(v, 10000000, s.sample_withdraw_us);
    if (key == "sample_hold_us") return num_into(v, 10000000, s.sample_hold_us);
    if (key == "fault_fpga") {
        if (lv == "none") s.fault_fpga = FPGA_FAULT_NONE;
        else if (lv == "never_ready") s.fault_fpga = FPGA_FAULT_NEVER_READY;
        else if (lv == "no_done") s.fault_fpga = FPGA_FAULT_NO_DONE;
        else return false;
        return true;
    }
    if (key == "fault_monram") {
        u64 x[3];
        // The offset bound is the size of monitor RAM, 0x8000 bytes. It also keeps the stored s32
        // from ever becoming -1, the mark for no fault.
        if (!parse_list(v, x, 3) || x[0] >= 0x8000 || x[1] > 0xFF || x[2] > 0xFF) return false;
        s.fault_monram_offset = static_cast<s32>(x[0]);
        s.fault_monram_mask = static_cast<u8>(x[1]);
        s.fault_monram_value = static_cast<u8>(x[2]);
        return true;
    }
    if (key == "fault_mon") {
        if (lv == "none") s.fault_mon = MON_FAULT_NONE;
        else if (lv == "silent") s.fault_mon = MON_FAULT_SILENT;
        else if (lv == "ignore_cmd0") s.fault_mon = MON_FAULT_IGNORE_CMD0;
        else if (lv == "flood") s.fault_mon = MON_FAULT_FLOOD;
        else return false;
        return true;
    }
    if (key == "fault_mon_announce_us") return num_into(v, 0xFFFFFFFF, s.fault_mon_announce_us);
    if (key == "fault_mon_flood") return num_into(v, 0xFFFFFFFF, s.fault_mon_flood);
    if (key == "fault_mon_fail") {
        u64 x[2];
        // The order of the two addresses is not checked: "1,0" is a valid value and gives the
        // empty range, which is how a file selects no failing addresses.
        if (!parse_list(v, x, 2) || x[0] > 0xFFFFFFFF || x[1] > 0xFFFFFFFF) return false;
        s.fault_mon_fail_first = static_cast<u32>(x[0]);
        s.fault_mon_fail_last = static_cast<u32>(x[1]);
        return true;
    }
    if (key == "cassette_writable") return parse_bool(v, s.cassette_writable);
    if (key == "fault_emu") {
        u64 x[3];
        // The limit is the largest s32, so the cast below cannot produce a negative offset, which
        // would read as no stuck byte.
        if (!parse_list(v, x, 3) || x[0] > 0x7FFFFFFF || x[1] > 0xFF || x[2] > 0xFF) return false;
        s.fault_emu_offset = static_cast<s32>(x[0]);
        s.fault_emu_mask = static_cast<u8>(x[1]);
        s.fault_emu_value = static_cast<u8>(x[2]);
        return true;
    }
    if (key == "dd_drive") return parse_bool(v, s.dd_drive);
    if (key == "dd_disk") {
        s.dd_disk = v;
        return true;
    }
    if (key == "dd_block_size") {
        u64 n;
        if (!parse_num(v, 0x10000, n) || n == 0) return false;
        s.dd_block_size = static_cast<u32>(n);
        return true;
    }
    if (key == "dd_disk_at_us") return num_into(v, ~u64{0}, s.dd_disk_at_us);
    if (key == "dd_unformatted") return parse_bool(v, s.dd_unformatted);
    if (key == "dd_ipl") return num_into(v, 0xFFFFFFFF, s.dd_ipl);
    if (key == "dd_wait_us") {
        u64 n;
        if (!parse_num(v, 0xFFFFFFFF, n) || n == 0) return false;
        s.dd_wait_us = static_cast<u32>(n);
        return true;
    }
    if (key == "dd_error") {
        // request, status, sense, kind, and for kind 2 the space and the size.
        u64 x[6] = {};
        // Exactly five commas select the six-number form; anything else is read as four, so five
        // numbers fail because the fourth entry would hold "4,5". In the short form space and size
        // stay at the zeros set above.
        const int n = std::count(v.begin(), v.end(), ',') == 5 ? 6 : 4;
        if (!parse_list(v, x, n) || x[0] == 0) return false;
        // All entries are checked before the first store, since each is narrowed to 32 bits below.
        for (u64 e : x)
            if (e > 0xFFFFFFFF) return false;
        s.dd_error_request = static_cast<u32>(x[0]);
        s.dd_error_status = static_cast<u32>(x[1]);
        s.dd_error_sense = static_cast<u32>(x[2]);
        s.dd_error_kind = static_cast<u32>(x[3]);
        s.dd_error_space = static_cast<u32>(x[4]);
        s.dd_error_size = static_cast<u32>(x[5]);
        return true;
    }
    if (key == "power_off_at_us") return num_into(v, ~u64{0}, s.power_off_at_us);
    if (key == "power_on_at_us") return num_into(v, ~u64{0}, s.power_on_at_us);
    unknown = true;
    return false;
}

}  // namespace

int settings_parse(const std::string& text, SimSettings& s, std::string& err) {
    // Starts from the caller's values, so keys absent from the text keep them.
    SimSettings t = s;
    std::istringstream in(text);
    std::string line;
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    for (int n = 1; std::getline(in, line); ++n) {
        const std::size_t hash = line.find('#');
        // There is no quoting: a '#' inside a path also ends the value. The trim that follows
        // removes the carriage return of a CRLF line, which getline leaves in place.
        if (hash != std::string::npos) line.resize(hash);
        line = trim(line);
        if (line.empty()) continue;
        // Splits at the first '=', so a value may contain more of them: "cassette = a=b" gives the
        // path "a=b".
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            err = "line " + std::to_string(n) + ": no '=' in \"" + line + "\"";
            return -1;
        }
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string value = trim(line.substr(eq + 1));
        bool unknown;
        if (!apply(key, value, t, unknown)) {
            err = "line " + std::to_string(n) + (unknown ? ": unknown key \"" + key + "\""
                                                         : ": bad value \"" + value + "\" for " + key);
            return -1;
        }
    }
    s = t;
    return 0;
}

int settings_from_env(SimSettings& s, std::string& err) {
    // Done before anything can fail, so after an error the caller still holds the plain defaults.
    s = SimSettings{};
    const char* path = std::getenv(SIM_CONFIG_ENV);
    // An unset variable and an empty one both count as success with the defaults.
    if (!path || !*path) return 0;
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        err = std::string("cannot read ") + path;
        return -1;
    }
    std::ostringstream text;
    // For an empty file this sets the stream's fail bit, but str() is then empty and parses as no
    // lines, so the call succeeds.
    text << f.rdbuf();
    if (settings_parse(text.str(), s, err) != 0) {
        err = std::string(path) + ": " + err;
        return -1;
    }
    return 0;
}

}  // namespace qzsim
