// The 64DD disk file.
#include "platform/sim/drive/disk.h"
#include "common/regular_file.h"
#include "platform/sim/control/settings.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace qzsim {

namespace {

u64 area_size() { return u64{DISK_BLOCKS} * disk.block_size; }

// The header as it goes to the file.
void header_bytes(u8* h) {
    std::memset(h, 0, DISK_HEADER);
    std::memcpy(h, DISK_MAGIC, 8);
    put_be32(h + DH_BLOCK_SIZE, disk.block_size);
    put_be32(h + DH_BLOCKS, DISK_BLOCKS);
    put_be32(h + DH_TYPE, disk.type);
    put_be32(h + DH_ADDR, disk.addr);
    put_be32(h + DH_IPL, disk.ipl);
    h[DH_FORMATTED] = disk.formatted ? 1 : 0;
    std::memcpy(h + DH_ID, disk.id, DISK_ID_SIZE);
}

bool write_at(u64 pos, const u8* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::pwrite(disk.fd, p, n, static_cast<off_t>(pos));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
        pos += static_cast<u64>(r);
    }
    return true;
}

// Reads up to n bytes; the count, short at the file's end, -1 on a failure.
long read_at(u64 pos, u8* p, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(disk.fd, p + got, n - got, static_cast<off_t>(pos + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long>(got);
}

// A new disk: the header, then the blocks as zeros.
bool make(const SimSettings& s) {
    disk.type = 0;
    disk.addr = 0;
    disk.ipl = s.dd_ipl;
    disk.formatted = !s.dd_unformatted;
    std::memset(disk.id, 0, DISK_ID_SIZE);
    u8 h[DISK_HEADER];
    header_bytes(h);
    return write_at(0, h, DISK_HEADER) && ::ftruncate(disk.fd, static_cast<off_t>(DISK_HEADER + area_size())) == 0;
}

// An existing file: its header, which must be ours and of this block size.
bool take(const SimSettings& s) {
    u8 h[DISK_HEADER];
    if (read_at(0, h, DISK_HEADER) != DISK_HEADER || std::memcmp(h, DISK_MAGIC, 8) != 0 ||
        get_be32(h + DH_BLOCK_SIZE) != s.dd_block_size || get_be32(h + DH_BLOCKS) != DISK_BLOCKS)
        return false;
    disk.type = get_be32(h + DH_TYPE);
    disk.addr = get_be32(h + DH_ADDR);
    disk.ipl = get_be32(h + DH_IPL);
    disk.formatted = h[DH_FORMATTED] != 0;
    std::memcpy(disk.id, h + DH_ID, DISK_ID_SIZE);
    return true;
}

// The file at the disk's name: an existing one read and written (read
// only when that is all it allows), else made anew, never through a name
// that appears meanwhile. -1 with errno.
int open_file(bool& made) {
    made = false;
    const char* path = disk.path.c_str();
    int fd = open_regular(path, O_RDWR);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open_regular(path, O_RDONLY);
    if (fd < 0 && errno == ENOENT) {
        fd = open_regular(path, O_RDWR | O_CREAT | O_EXCL);
        made = fd >= 0;
    }
    return fd;
}

}  // namespace

void disk_close() {
    if (disk.fd >= 0) ::close(disk.fd);
    disk.fd = -1;
    disk.usable = false;
}

void disk_setup(const SimSettings& s) {
    disk_close();
    disk = DiskState{};
    disk.path = s.dd_disk;
    disk.block_size = s.dd_block_size;
    disk.inserted_at = s.dd_disk_at_us;
    if (disk.path.empty()) return;
    bool made = false;
    disk.fd = open_file(made);
    if (disk.fd < 0) {
        const int err = errno;
        std::fprintf(stderr, "simulated target: the 64DD disk file %s %s: no disk in the drive\n", disk.path.c_str(),
                     err == EINVAL || err == EISDIR ? "is not a regular file" : (std::string("cannot be opened: ") + std::strerror(err)).c_str());
        return;
    }
    disk.usable = made ? make(s) : take(s);
}

bool disk_present(u64 now) { return disk.usable && now >= disk.inserted_at; }

void disk_format() {
    const std::vector<u8> zeros(disk.block_size, 0);
    for (u32 b = 0; b < DISK_BLOCKS; ++b)
        if (!write_at(DISK_HEADER + u64{b} * disk.block_size, zeros.data(), zeros.size())) break;
    disk.formatted = true;
    disk_header_save();
}

bool disk_write(u64 off, const u8* p, u32 n) {
    if (off + n > area_size()) return false;
    return write_at(DISK_HEADER + off, p, n);
}

bool disk_read(u64 off, u8* p, u32 n) {
    std::memset(p, 0, n);
    if (off + n > area_size()) return false;
    return read_at(DISK_HEADER + off, p, n) >= 0;   // a short file reads as zeros beyond its end
}

void disk_header_save() {
    u8 h[DISK_HEADER];
    header_bytes(h);
    write_at(0, h, DISK_HEADER);
}

}  // namespace qzsim
