// The workstation's services served in-process: files in a sandbox
// directory, environment from a map, keys from a queue.
#include "tests/support/localhost.h"
#include "common/wire.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
struct geometry {
    int lines = 55;
    int columns = 80;
    std::string prog_dir;
};

std::string root;                      // absolute, normalised, no trailing '/'
int fds[LOCALHOST_FILES + 1];          // POSIX descriptor per slot, -1 free
geometry geo;
std::map<std::string, std::string> env;
std::deque<key_event> keys;
// Called when a reader waits on an empty queue; it may push keys, and returns false when it has no
// more to give.
bool (*refill_keys)() = nullptr;
// Polls in a row that found no key; any key delivered sets it back to zero.
long idle_polls = 0;
std::vector<std::string> messages;
int beeps = 0;
int window_mode = 0;   // the last resize mode asked for
bool ended = false;
LocalFileRequests file_requests;
std::vector<u8> long_data;             // the bytes of the current long read
size_t long_taken = 0;

// The sandbox path for a path of the control program, or "" when it would
// lie outside. Relative paths start at the sandbox; "." and ".." are
// resolved by name, and an absolute path must already lie in the sandbox.
std::string resolve(const char* path) {
    if (!path || !*path || root.empty()) return "";
    fs::path p(path);
    fs::path full = p.is_absolute() ? p : fs::path(root) / p;
    fs::path norm = full.lexically_normal();
    std::string s = norm.string();
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s == root) return s;
    // The closing slash keeps out neighbours with a longer name: with root /tmp/qz, the path
    // ../qz2/f becomes /tmp/qz2/f, which begins with /tmp/qz but not with /tmp/qz/.
    std::string prefix = root == "/" ? root : root + "/";
    return s.compare(0, prefix.size(), prefix) == 0 ? s : "";
}

// Handles run from 1 to LOCALHOST_FILES, so 0 can mean that none is free.
int free_slot() {
    for (int i = 1; i <= LOCALHOST_FILES; ++i)
        if (fds[i] < 0) return i;
    return 0;
}

// A handle out of range and a slot that is not open both give -1, so callers need one test only.
int slot_fd(host_fd h) { return (h >= 1 && h <= LOCALHOST_FILES) ? fds[h] : -1; }

// Shared by open and create. The slot is filled only after every check has passed, so a failure
// uses up no handle.
host_fd open_slot(const char* path, int flags, mode_t mode = 0644) {
    std::string p = resolve(path);
    int slot = free_slot();
    if (p.empty() || !slot) return HOST_FD_FAIL;
    int fd = ::open(p.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return HOST_FD_FAIL;
    struct stat st {};
    // A directory can be opened for reading on POSIX systems, so the type is checked on the open
    // descriptor and anything but a regular file is refused.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return HOST_FD_FAIL;
    }
    fds[slot] = fd;
    return static_cast<host_fd>(slot);
}

void close_all() {
    for (int i = 1; i <= LOCALHOST_FILES; ++i) {
        if (fds[i] >= 0) ::close(fds[i]);
        fds[i] = -1;
    }
}

// Reads up to n bytes, retrying short reads; -1 on error.
long read_full(int fd, u8* buf, long n) {
    long got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, static_cast<size_t>(n - got));
        if (r < 0) {
            // A signal interrupted the call before any data came; the read is simply tried again.
            if (errno == EINTR) continue;
            return -1;
        }
        // End of file: the caller gets the shorter count, or 0 when nothing was left.
        if (r == 0) break;
        got += r;
    }
    return got;
}

int lh_hello(int* lines, int* columns, char* prog_dir, int dir_size) {
    if (lines) *lines = geo.lines;
    if (columns) *columns = geo.columns;
    if (prog_dir && dir_size > 0) {
        // Cut to fit with its end mark: a dir_size of 4 takes three characters and the zero.
        size_t n = std::min(geo.prog_dir.size(), static_cast<size_t>(dir_size - 1));
        std::memcpy(prog_dir, geo.prog_dir.data(), n);
        prog_dir[n] = 0;
    }
    return 0;
}

host_fd lh_open(const char* path, int mode) {
    static const int flags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    // Recorded before the checks, so the list also holds opens that fail; a null path is listed as
    // "".
    file_requests.opens.push_back(path ? path : "");
    if (mode < 0 || mode > 2) return HOST_FD_FAIL;
    return open_slot(path, flags[mode]);
}

// CREAT_FRESH as the terminal has it: the old name removed first, then
// the file made exclusively without following a link.
host_fd lh_create(const char* path, int mode) {
    if (mode != CREAT_FRESH) return open_slot(path, O_RDWR | O_CREAT | O_TRUNC);
    std::string p = resolve(path);
    // A name that did not exist is no failure here, since the file is about to be made anyway.
    if (p.empty() || (::unlink(p.c_str()) != 0 && errno != ENOENT)) return HOST_FD_FAIL;
    return open_slot(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

// Device, inode and mode are narrowed to 16 bits: inode 65537 is reported as 1.
int lh_stat(const char* path, host_stat* out) {
    std::string p = resolve(path);
    struct stat st {};
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return -1;
    *out = {static_cast<u16>(st.st_dev), static_cast<u16>(st.st_ino), static_cast<u16>(st.st_mode),
            static_cast<u32>(st.st_size)};
    return 0;
}

int lh_close(host_fd h) {
    int fd = slot_fd(h);
    if (fd < 0) return -1;
    // Like reads and seeks, closes are counted only for a handle that is open.
    ++file_requests.closes;
    ::close(fd);
    fds[h] = -1;
    return 0;
}

int lh_unlink(const char* path) {
    std::string p = resolve(path);
    // resolve accepts the sandbox folder itself, so it is refused here by name.
    if (p.empty() || p == root) return -1;
    return ::unlink(p.c_str()) == 0 ? 0 : -1;
}

// Returns fewer than n bytes only at the end of the file; an error part way gives -1, not the
// bytes read so far.
int lh_read(host_fd h, void* buf, int n) {
    int fd = slot_fd(h);
    if (fd < 0 || n < 0 || (!buf && n > 0)) return -1;
    ++file_requests.reads;
    return static_cast<int>(read_full(fd, static_cast<u8*>(buf), n));
}

int lh_write(host_fd h, const void* buf, int n) {
    int fd = slot_fd(h);
    if (fd < 0 || n < 0 || (!buf && n > 0)) return -1;
    const u8* p = static_cast<const u8*>(buf);
    int done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, p + done, static_cast<size_t>(n - done));
        if (w < 0) {
            if (errno == EINTR) continue;
            // An error after some bytes went out reports those: 300 of 512 written returns 300,
            // and -1 is kept for a write that achieved nothing.
            return done ? done : -1;
        }
        done += static_cast<int>(w);
    }
    return done;
}

s32 lh_lseek(host_fd h, s32 offset, int whence) {
    int fd = slot_fd(h);
    static const int how[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (fd < 0 || whence < 0 || whence > 2) return -1;
    ++file_requests.seeks;
    off_t r = ::lseek(fd, offset, how[whence]);
    // The result must fit the signed 32-bit return type; a larger position is reported as -1.
    if (r < 0 || r > INT32_MAX) return -1;
    return static_cast<s32>(r);
}

// First half of a long read: it loads the bytes into long_data and returns their count, and
// lh_read_long_data then hands them out. What an earlier long read left is dropped first, even
// when this call fails.
s32 lh_read_long(host_fd h, s32 n) {
    long_data.clear();
    long_taken = 0;
    int fd = slot_fd(h);
    if (fd < 0 || n < 0) return -1;
    // Read in pieces so that a large request on a small file stays small.
    constexpr long PIECE = 65536;
    long want = n;
    while (want > 0) {
        long chunk = std::min(want, PIECE);
        size_t at = long_data.size();
        // Grown by a whole piece, then cut to what arrived. For n = 200000 on a file of 70000
        // bytes the first piece brings 65536, the second 4464, and that short piece ends the loop.
        long_data.resize(at + static_cast<size_t>(chunk));
        long got = read_full(fd, long_data.data() + at, chunk);
        if (got < 0) {
            long_data.clear();
            return -1;
        }
        long_data.resize(at + static_cast<size_t>(got));
        if (got < chunk) break;
        want -= got;
    }
    return static_cast<s32>(long_data.size());
}

// Each call continues where the last one stopped; 0 means that the data is used up or that no long
// read is pending.
int lh_read_long_data(void* buf, int n) {
    size_t left = long_data.size() - long_taken;
    if (n <= 0 || left == 0 || !buf) return 0;
    size_t take = std::min(left, static_cast<size_t>(n));
    std::memcpy(buf, long_data.data() + long_taken, take);
    long_taken += take;
    // The last byte is out, so the buffer is emptied at once and the next call returns 0.
    if (long_taken == long_data.size()) {
        long_data.clear();
        long_taken = 0;
    }
    return static_cast<int>(take);
}

// Returns 1 when the variable exists, even if its value was cut to fit or out is null, so a caller
// can ask for existence alone.
int lh_getenv(const char* name, char* out, int size) {
    if (!name) return 0;
    auto it = env.find(name);
    if (it == env.end()) return 0;
    if (out && size > 0) {
        size_t n = std::min(it->second.size(), static_cast<size_t>(size - 1));
        std::memcpy(out, it->second.data(), n);
        out[n] = 0;
    }
    return 1;
}

void lh_message(const char* text) { messages.emplace_back(text ? text : ""); }
void lh_beep() { ++beeps; }

void lh_time_text(char out[16]) {
    // The zeros end the text, as the copy below brings nine characters and no terminator. The time
    // is fixed so that screens come out the same in every run.
    std::memset(out, 0, 16);
    std::memcpy(out, "\n12:34:56", 9);
}

void lh_resize_mode(int mode) { window_mode = mode; }

// Takes one event from the queue. Refilling happens only for a waiting reader; a poll on an empty
// queue leaves the refill function alone.
int lh_getkey(key_event* ev, int wait) {
    bool more = false;
    if (keys.empty() && wait && refill_keys) more = refill_keys();
    if (keys.empty()) {
        // The refill has more to come but queued nothing now, as during a pause, so the caller
        // gets no key and the run goes on.
        if (more) return 0;
        // Nothing more will ever be typed here: a reader that waits for a key
        // ends the run at once, a poll only after many empty answers.
        if (wait || ++idle_polls >= LOCALHOST_IDLE_POLLS) {
            idle_polls = 0;
            throw LocalInputEnd{};
        }
        return 0;
    }
    idle_polls = 0;
    if (ev) *ev = keys.front();
    keys.pop_front();
    return 1;
}

// Screen updates are dropped; the harness reads the program's own screen image instead.
void lh_screen(int, const u8*, int) {}
void lh_end() { ended = true; }

// Filled by position, so the order must follow the members of host_ops, not the order of the
// functions above.
const host_ops local_ops = {
    lh_hello, lh_open, lh_create, lh_close, lh_unlink, lh_read, lh_write, lh_lseek,
    lh_read_long, lh_read_long_data, lh_getenv, lh_message, lh_beep, lh_time_text,
    lh_resize_mode, lh_getkey, lh_screen, lh_end, lh_stat,
};

// For the test's own calls: a path outside the sandbox throws here, where the program's calls just
// report failure.
std::string helper_path(const std::string& rel) {
    std::string p = resolve(rel.c_str());
    if (p.empty()) throw std::invalid_argument("path outside the sandbox: " + rel);
    return p;
}

// Static storage starts at zero, which is a valid descriptor. Without the -1 marks free_slot would
// find nothing free, and the first close_all would close descriptor 0.
struct init_slots {
    init_slots() {
        for (int& fd : fds) fd = -1;
    }
} init_slots_once;
}

const LocalFileRequests& localhost_file_requests() { return file_requests; }
void localhost_file_requests_clear() { file_requests = {}; }

// Puts the workstation back to its starting state and installs its table. Files left open by an
// earlier run are closed first, so their slots are free again.
void localhost_setup(const std::string& sandbox_dir) {
    close_all();
    root.clear();
    if (!sandbox_dir.empty()) {        // no directory: every file call fails
        std::error_code ec;
        fs::create_directories(sandbox_dir, ec);
        // Links in the sandbox's own path are followed here, so root holds the real location, and
        // resolve compares absolute paths with that spelling.
        fs::path abs = fs::weakly_canonical(fs::absolute(sandbox_dir), ec);
        root = abs.lexically_normal().string();
        if (root.size() > 1 && root.back() == '/') root.pop_back();
    }
    geo = geometry{};
    env.clear();
    keys.clear();
    refill_keys = nullptr;
    idle_polls = 0;
    messages.clear();
    beeps = 0;
    window_mode = 0;
    ended = false;
    long_data.clear();
    long_taken = 0;
    file_requests = {};
    host_install(&local_ops);
}

// Call it after localhost_setup, which puts the default geometry back.
void localhost_geometry(int lines, int columns, const std::string& prog_dir) {
    geo = geometry{lines, columns, prog_dir};
}

void localhost_env(const std::string& name, const std::string& value) { env[name] = value; }

// Types each character as it stands: backquotes have no special meaning here, unlike in
// key_events.
void localhost_type(const std::string& text) {
    for (char c : text) {
        key_event ev;
        ev.character = c == '\n' ? 13 : static_cast<unsigned char>(c);
        keys.push_back(ev);
    }
}

void localhost_key(const key_event& ev) { keys.push_back(ev); }

// One function at a time: a new one replaces the old, and null takes it away, so that a wait on an
// empty queue ends the run.
void localhost_on_empty(bool (*refill)()) { refill_keys = refill; }

const std::vector<std::string>& localhost_messages() { return messages; }

// Joined without a separator, so the bounds between messages are lost; localhost_messages keeps
// them apart.
std::string localhost_messages_joined() {
    std::string all;
    for (const auto& m : messages) all += m;
    return all;
}

int localhost_beeps() { return beeps; }
int localhost_window_mode() { return window_mode; }
bool localhost_ended() { return ended; }
const std::string& localhost_root() { return root; }

// A file that cannot be opened reads as "", the same as an empty one.
std::string localhost_read_file(const std::string& rel) {
    std::ifstream in(helper_path(rel), std::ios::binary);
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void localhost_write_file(const std::string& rel, const std::string& data) {
    fs::path p(helper_path(rel));
    std::error_code ec;
    // A failure here is not checked, because opening the file below then fails and throws.
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::invalid_argument("cannot write sandbox file: " + rel);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}
