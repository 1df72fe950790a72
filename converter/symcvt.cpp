// The converter's run: options, the input's checks, the conversion and
// the output file.
//
// Notes on behaviour chosen here:
// - A conversion whose reader fails is a failed run: a full table or a
//   block that cannot be had ends it with the memory-full message, illegal
//   debug information with the invalid-information message; either way
//   exit status -1 and no output file.
// - The input is opened for reading only. Only a big-endian ELF32 file is
//   read; any other class or byte order is refused as not ELF.
// - The output is written under a temporary name in its own folder and
//   renamed over the output's name once it is whole; a failed write
//   removes it. The file gets mode 0666 less the umask.
// - An output name that names the input file itself (the same file, by
//   device and inode: `symcvt p.dqz`, or a link to the input) is refused
//   as an output that cannot be made; both files stay as they were.
// - Every offset and size the input gives is checked against the file
//   before anything is allocated for it; an allocation that fails
//   anywhere in the run ends it with the memory-full message.
// - A size limit on files (SIGXFSZ) makes the short write a write error;
//   every other signal that would end the run removes the temporary file
//   first.
#include "converter/symcvt.h"
#include "common/bytes.h"
#include "control/core/cmdloop.h"
#include "control/core/link/hostio.h"
#include "control/core/resets.h"
#include "control/core/settings.h"
#include "control/symbols/blkmem.h"
#include "control/symbols/chains.h"
#include "control/symbols/dqz.h"
#include "control/symbols/lines.h"
#include "control/symbols/load/mdebug.h"
#include "control/symbols/load/objload.h"
#include "control/symbols/store.h"
#include "control/symbols/symbols.h"
#include "platform/dosmem/dosmem.h"
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

cvt_state cvt;

namespace {
const char BANNER[] = "N64 Debug Info. utiliry ver.2.10\n";
const char USAGE[] = "\nUsage: symcvt file\n";
const char CANT_OPEN[] = "\nCan't open %s\n";
const char NOT_ELF[] = "\n%s is't ELF format file\n";
const char NOT_MDEBUG[] = "\n%s is't mdebug format file\n";
const char NOT_DEBUG[] = "\n%s is't debug format file\n";
const char CANT_CREAT[] = "\nCan't creat %s";
const char MEMORY_FULL[] = "\n********** Memory full **********";
const char READ_ERROR[] = "\n******** Read ERROR **********";
const char WRITE_ERROR[] = "\n******** Write ERROR **********";
const char INVALID_INFO[] = "\n********** Invaild debug infomation **********";

constexpr u32 SPARE_PARAS = 0x1000;    // 64 KB of DOS memory for the DWARF 1 reader's window

// ELF32 header and section header fields.
constexpr u32 EHDR_SIZE = 52;
constexpr u32 SHDR_SIZE = 40;
constexpr int EI_CLASS = 4, EI_DATA = 5;
constexpr u8 ELFCLASS32 = 1, ELFDATA2MSB = 2;
constexpr int E_SHOFF = 32, E_SHNUM = 48, E_SHSTRNDX = 50;
constexpr int SH_NAME = 0, SH_OFFSET = 16, SH_SIZE = 20;

void drop_write(const u8*, u32, u32) {}

int fail(const char* fmt, const char* arg = nullptr) {
    cvt_print(fmt, arg);
    return CVT_FAILED;
}

size_t base_start(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

// Reads n bytes at off; false when the file has fewer.
bool read_at(int fd, u32 off, u8* buf, u32 n) {
    u32 got = 0;
    while (got < n) {
        const ssize_t k = pread(fd, buf + got, n - got, static_cast<off_t>(off) + got);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        got += static_cast<u32>(k);
    }
    return true;
}

// Whether the file holds n bytes at off.
bool within(u64 file_size, u32 off, u64 n) { return off <= file_size && n <= file_size - off; }

// The section names of the file's section headers; false for a header
// table or name table that the file does not hold.
bool section_names(int fd, u64 file_size, const u8* eh, std::vector<std::string>* names) {
    const u32 shoff = get_be32(eh + E_SHOFF);
    const u32 shnum = get_be16(eh + E_SHNUM);
    const u32 strndx = get_be16(eh + E_SHSTRNDX);
    if (shoff == 0 || shnum == 0) return true;     // no section headers: no sections
    if (!within(file_size, shoff, static_cast<u64>(shnum) * SHDR_SIZE)) return false;
    std::vector<u8> sh(static_cast<size_t>(shnum) * SHDR_SIZE);
    if (!read_at(fd, shoff, sh.data(), static_cast<u32>(sh.size()))) return false;
    if (strndx >= shnum) return true;              // no name table: no names
    const u8* st = sh.data() + strndx * SHDR_SIZE;
    const u32 str_off = get_be32(st + SH_OFFSET), str_size = get_be32(st + SH_SIZE);
    if (!within(file_size, str_off, str_size)) return false;
    std::vector<u8> strtab(str_size);
    if (str_size && !read_at(fd, str_off, strtab.data(), str_size)) return false;
    for (u32 i = 0; i < shnum; ++i) {
        const u32 n = get_be32(sh.data() + i * SHDR_SIZE + SH_NAME);
        std::string name;
        for (u32 k = n; k < str_size && strtab[k]; ++k) name += static_cast<char>(strtab[k]);
        names->push_back(name);
    }
    return true;
}

bool sink_write(int fd, const u8* data, u32 n) {
    u32 done = 0;
    while (done < n) {
        const ssize_t k = ::write(fd, data + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        done += static_cast<u32>(k);
    }
    return true;
}

// The temporary file's name where a signal handler may read it.
char tmp_for_signal[4096];

void remove_tmp() {
    tmp_for_signal[0] = 0;
    if (!cvt.tmp_path.empty()) unlink(cvt.tmp_path.c_str());
    cvt.tmp_path.clear();
}

void on_signal(int sig) {
    if (tmp_for_signal[0]) unlink(tmp_for_signal);
    _exit(128 + sig);
}
}  // namespace

void cvt_defaults() { cvt = {}; }

void cvt_print(const char* fmt, ...) {
    FILE* f = cvt.out ? cvt.out : stdout;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
}

// ---------------------------------------------------------------- set-up

void cvt_bring_up() {
    all_defaults();
    cmdloop.line_seen = 1;             // an internal error ends the reading, not the process
    settings.offline_mode = 1;         // there is no target
    cvt_host_install();
    dosmem_defaults();
    blkmem_defaults();
    symbols_defaults();
    settings.ems_flags = 0;
    blk_use_plain(true);
    mem_areas_init();
    settings.spare_block = dos_alloc(SPARE_PARAS);
    settings.spare_paras = settings.spare_block ? dos_block_paras(settings.spare_block) : 0;
    settings.overlap_paras = settings.spare_paras;
    store_use_limits(CONVERTER_LIMITS);
    sym_options.converter = 1;
    obj_set_target_writer(drop_write);
    ldr.flags |= LDF_WHOLE;            // the readers' tables are read whole into memory
}

void cvt_store_reset() {
    if (cvt.sizes) {
        cvt_print("\n sizeof(struct g_symbol) = %d", static_cast<int>(GSYM_SIZE));
        cvt_print("\n sizeof(struct l_symbol) = %d", static_cast<int>(LSYM_SIZE));
        cvt_print("\n sizeof(struct lno_block) = %d", static_cast<int>(POINT_SIZE));
        cvt_print("\n sizeof(struct lno_body) = %d", static_cast<int>(LNO_BODY_SIZE));
    }
    syminit();
    dqz_pool_start();                  // the file holds pool blocks 2 onward only
}

// ---------------------------------------------------------------- names

debug_mode cvt_mode_of(const std::string& path) {
    const size_t dot = path.find('.', base_start(path));
    if (dot != std::string::npos && strcasecmp(path.c_str() + dot, ".out") == 0) return MSC_XG;
    return MSC_XS;
}

std::string cvt_out_name(const std::string& path) {
    const size_t dot = path.find('.', base_start(path));
    return (dot == std::string::npos ? path : path.substr(0, dot)) + ".dqz";
}

// ---------------------------------------------------------------- the input

int cvt_check_input(const std::string& path) {
    const char* name = path.c_str();
    // Without waiting: a named pipe would hold the open until a writer came.
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0) return fail(CANT_OPEN, name);
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } guard{fd};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(CANT_OPEN, name);
    u8 eh[EHDR_SIZE];
    if (!read_at(fd, 0, eh, EHDR_SIZE) || std::memcmp(eh + 1, "ELF", 3) != 0 || eh[EI_CLASS] != ELFCLASS32 ||
        eh[EI_DATA] != ELFDATA2MSB)
        return fail(NOT_ELF, name);
    std::vector<std::string> names;
    if (!section_names(fd, static_cast<u64>(st.st_size), eh, &names)) return fail(READ_ERROR);
    auto has = [&](const char* s) {
        for (const std::string& n : names)
            if (n == s) return true;
        return false;
    };
    if (cvt.msc == MSC_XS && !has(".mdebug")) return fail(NOT_MDEBUG, name);
    if (cvt.msc == MSC_XG && !has(".debug") && !has(".vdebug")) return fail(NOT_DEBUG, name);
    return 0;
}

int cvt_read_elf(const char* path) {
    const int r = obj_open(path);
    if (r) return r;
    obj_session files;
    ldr.elf_load_mode = 1;             // the reader writes no section into the target
    char name[HOST_PATH_MAX + 1];
    std::snprintf(name, sizeof name, "%s", path);
    return elf_load(name, ELF_WITH_SYMBOLS | ELF_FILES_OPEN);
}

// ---------------------------------------------------------------- the run

int cvt_convert(const std::string& path, cvt_reader read) {
    settings.msc = cvt.msc;
    cvt.out_path = cvt_out_name(path);
    int r;
    try {
        cvt_store_reset();
        r = read(path.c_str());
    } catch (const DebugInfoInvalid&) {
        return fail(INVALID_INFO);
    } catch (const std::bad_alloc&) {
        return fail(MEMORY_FULL);
    } catch (const CommandAbort&) {
        r = LOAD_ILLEGAL;
    }
    switch (r) {
    case LOAD_OK:
    case LOAD_NO_DEBUG:
        break;
    case LOAD_NO_FILE:
    case LOAD_OPEN_FAILED:
        return fail(CANT_OPEN, path.c_str());
    case LOAD_ILLEGAL:
        return fail(INVALID_INFO);
    default:                           // a full table, no block, no window
        return fail(MEMORY_FULL);
    }
    settings.msc = cvt.msc;
    try {
        sym_sort();
        if (cvt.list_globals) cvt_list_globals();
        if (cvt.list_locals) cvt_list_locals();
        if (cvt.list_chains) cvt_list_chains();
        if (cvt.list_lines) cvt_list_lines();
    } catch (const DebugInfoInvalid&) {
        return fail(INVALID_INFO);
    } catch (const CommandAbort&) {
        return fail(INVALID_INFO);
    }
    return cvt_write(cvt.out_path);
}

int cvt_write(const std::string& out_path) {
    struct stat in {}, out {};
    if (!cvt.in_path.empty() && stat(cvt.in_path.c_str(), &in) == 0 && stat(out_path.c_str(), &out) == 0 &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        return fail(CANT_CREAT, out_path.c_str());
    const size_t base = base_start(out_path);
    cvt.tmp_path = out_path.substr(0, base) + ".symcvt-XXXXXX";
    const int fd = mkstemp(cvt.tmp_path.data());
    if (fd < 0) {
        cvt.tmp_path.clear();
        return fail(CANT_CREAT, out_path.c_str());
    }
    std::snprintf(tmp_for_signal, sizeof tmp_for_signal, "%s", cvt.tmp_path.c_str());
    const mode_t mask = umask(0);
    umask(mask);
    int r = fchmod(fd, 0666 & ~mask) == 0 ? 0 : -1;
    if (r == 0) {
        try {
            r = dqz_write([fd](const u8* data, u32 n) { return sink_write(fd, data, n); });
        } catch (const CommandAbort&) {
            r = -1;
        }
    }
    if (::close(fd) != 0 && r == 0) r = -1;
    if (r == DQZ_NAMES_RESERVED) {
        remove_tmp();
        return fail(INVALID_INFO);
    }
    if (r != 0) {
        remove_tmp();
        return fail(WRITE_ERROR);
    }
    if (rename(cvt.tmp_path.c_str(), out_path.c_str()) != 0) {
        remove_tmp();
        return fail(CANT_CREAT, out_path.c_str());
    }
    cvt.tmp_path.clear();
    tmp_for_signal[0] = 0;
    return 0;
}

void cvt_cleanup_on_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : CVT_ENDING_SIGNALS) sigaction(sig, &sa, nullptr);
    // Past a size limit on files the write comes back short and is a
    // write error, instead of the run ending with no word.
    signal(SIGXFSZ, SIG_IGN);
}

int cvt_main(int argc, char** argv) {
    try {
        return cvt_run(argc, argv);
    } catch (const std::bad_alloc&) {
        remove_tmp();
        return fail(MEMORY_FULL);
    }
}

int cvt_run(int argc, char** argv) {
    FILE* out = cvt.out;
    cvt_defaults();
    cvt.out = out;
    cvt_bring_up();
    cvt_print("%s", BANNER);
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-') {
            cvt.in_path = a;
            ++files;
            continue;
        }
        switch (a[1]) {
        case 'c': case 'C': cvt.list_chains = 1; break;
        case 'd': case 'D': cvt.sizes = 1; break;
        case 'g': case 'G': cvt.list_globals = 1; break;
        case 'l': case 'L': cvt.list_locals = 1; break;
        case 'n': case 'N': cvt.list_lines = 1; break;
        default: return fail(USAGE);
        }
    }
    if (files != 1) return fail(USAGE);
    cvt.msc = cvt_mode_of(cvt.in_path);
    if (cvt_check_input(cvt.in_path)) return CVT_FAILED;
    return cvt_convert(cvt.in_path, cvt_read_elf);
}
