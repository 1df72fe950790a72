// mkmonfile OUT: writes the stand-in monitor file (mon_n64.kqz) of the
// simulated target: the monitor image for MONITOR AREA ROM, the one for
// MONITOR AREA RAM, and the ROM-area image (a cartridge with the debugger
// boot signature and an idle loop at its entry). Layouts: monimage.h.
#include "platform/sim/common/checks.h"
#include "platform/sim/monitor/monimage.h"
#include <cstdio>
#include <cstring>
#include <vector>

using namespace qzsim;

namespace {

constexpr u32 IDLE_LOOP[2] = {0x1000FFFF, 0x00000000};   // b . ; nop
constexpr u32 DEFAULT_ENTRY = 0x80000400;
constexpr char CART_TITLE[21] = "QZ MONITOR IDLE     ";

void monitor_image(u8* img, char variant) {
    std::memset(img, 0, MONIMAGE_SIZE);
    img[MI_ENABLE] = 1;
    std::memcpy(img + MI_MAGIC, MI_MAGIC_TEXT, 7);
    put_be32(img + MI_ENTRY, MI_DEFAULT_ENTRY);
    img[MI_VARIANT] = static_cast<u8>(variant);
    put_be32(img + MI_DEBUG_PARAM, 0);
    // A monitor without its native hook just spins at the entry.
    put_be32(img + MI_DEFAULT_ENTRY, IDLE_LOOP[0]);
    put_be32(img + MI_DEFAULT_ENTRY + 4, IDLE_LOOP[1]);
    put_be32(img + MI_CRC, sim_crc32(0, img + MI_CRC_FROM, MONIMAGE_SIZE - MI_CRC_FROM));
}

std::vector<u8> rom_area() {
    std::vector<u8> rom(CART_PROGRAM + 8, 0);
    put_be32(&rom[CART_PI_WORD], CART_DEFAULT_PI);
    put_be32(&rom[CART_ENTRY], DEFAULT_ENTRY);
    std::memcpy(&rom[CART_NAME], CART_TITLE, 20);
    std::memcpy(&rom[CART_BOOT], CART_BOOT_SIGNATURE, 16);
    put_be32(&rom[CART_PROGRAM], IDLE_LOOP[0]);
    put_be32(&rom[CART_PROGRAM + 4], IDLE_LOOP[1]);
    // The checksum covers the megabyte that the boot copies, as it lies in
    // emulation memory after the host's download (padded with 0xFF).
    std::vector<u8> prog(CART_COPY_SIZE, 0xFF);
    std::memcpy(prog.data(), &rom[CART_PROGRAM], 8);
    u32 w1 = 0, w2 = 0;
    sim_checksum(prog.data(), CART_COPY_SIZE, w1, w2);
    put_be32(&rom[CART_CHECK1], w1);
    put_be32(&rom[CART_CHECK2], w2);
    return rom;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkmonfile OUT\n");
        return 2;
    }
    std::vector<u8> file(MONFILE_ROM_AREA);
    monitor_image(&file[MONFILE_ROM_IMAGE], 'R');
    monitor_image(&file[MONFILE_RAM_IMAGE], 'M');
    const std::vector<u8> rom = rom_area();
    file.insert(file.end(), rom.begin(), rom.end());

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "mkmonfile: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
