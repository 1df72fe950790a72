// The 64DD disk file.
#include "platform/sim/drive/disk.h"
#include "platform/sim/control/settings.h"
#include <cstdio>
#include <cstring>
#include <filesystem>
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
    std::FILE* f = std::fopen(disk.path.c_str(), "r+b");
    if (!f) return false;
    bool ok = std::fseek(f, static_cast<long>(pos), SEEK_SET) == 0 && std::fwrite(p, 1, n, f) == n;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// A new disk: the header, then the blocks as zeros.
bool make(const SimSettings& s) {
    disk.type = 0;
    disk.addr = 0;
    disk.ipl = s.dd_ipl;
    disk.formatted = !s.dd_unformatted;
    std::memset(disk.id, 0, DISK_ID_SIZE);
    std::FILE* f = std::fopen(disk.path.c_str(), "wb");
    if (!f) return false;
    u8 h[DISK_HEADER];
    header_bytes(h);
    const bool ok = std::fwrite(h, 1, DISK_HEADER, f) == DISK_HEADER;
    if (std::fclose(f) != 0 || !ok) return false;
    std::error_code ec;
    std::filesystem::resize_file(disk.path, DISK_HEADER + area_size(), ec);
    return !ec;
}

// An existing file: its header, which must be ours and of this block size.
bool take(const SimSettings& s) {
    std::FILE* f = std::fopen(disk.path.c_str(), "rb");
    if (!f) return false;
    u8 h[DISK_HEADER];
    const bool got = std::fread(h, 1, DISK_HEADER, f) == DISK_HEADER;
    std::fclose(f);
    if (!got || std::memcmp(h, DISK_MAGIC, 8) != 0 || get_be32(h + DH_BLOCK_SIZE) != s.dd_block_size ||
        get_be32(h + DH_BLOCKS) != DISK_BLOCKS)
        return false;
    disk.type = get_be32(h + DH_TYPE);
    disk.addr = get_be32(h + DH_ADDR);
    disk.ipl = get_be32(h + DH_IPL);
    disk.formatted = h[DH_FORMATTED] != 0;
    std::memcpy(disk.id, h + DH_ID, DISK_ID_SIZE);
    return true;
}

}  // namespace

void disk_setup(const SimSettings& s) {
    disk = DiskState{};
    disk.path = s.dd_disk;
    disk.block_size = s.dd_block_size;
    disk.inserted_at = s.dd_disk_at_us;
    if (disk.path.empty()) return;
    std::error_code ec;
    disk.usable = std::filesystem::exists(disk.path, ec) ? take(s) : make(s);
}

bool disk_present(u64 now) { return disk.usable && now >= disk.inserted_at; }

void disk_format() {
    std::vector<u8> zeros(disk.block_size, 0);
    std::FILE* f = std::fopen(disk.path.c_str(), "r+b");
    if (f) {
        std::fseek(f, static_cast<long>(DISK_HEADER), SEEK_SET);
        for (u32 b = 0; b < DISK_BLOCKS; ++b) std::fwrite(zeros.data(), 1, zeros.size(), f);
        std::fclose(f);
    }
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
    std::FILE* f = std::fopen(disk.path.c_str(), "rb");
    if (!f) return false;
    const bool ok = std::fseek(f, static_cast<long>(DISK_HEADER + off), SEEK_SET) == 0;
    if (ok) std::fread(p, 1, n, f);   // a short file reads as zeros beyond its end
    std::fclose(f);
    return ok;
}

void disk_header_save() {
    u8 h[DISK_HEADER];
    header_bytes(h);
    write_at(0, h, DISK_HEADER);
}

}  // namespace qzsim
