// A LIM EMS 4.0 driver stand-in: a pool of 16 KB logical pages, handles,
// a page frame of four physical pages in the DOS address space and saved
// page maps. Presence and pool size are settings; for tests a call of any
// service can be made to fail once, every service counts its calls, and
// foreign handles (another program's) can be made to exist.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

constexpr int EMS_PAGE = 16384;
constexpr int EMS_PHYS_PAGES = 4;      // the 64 KB page frame
constexpr int EMS_MAX_HANDLES = 255;   // handle 0 belongs to the operating system
constexpr int EMS_DEFAULT_PAGES = 2048;   // 32 MB
constexpr std::uint16_t EMS_FRAME_SEG = 0xD000;
constexpr std::uint16_t EMS_PAGE_PARAS = EMS_PAGE / 16;

// Status codes (AH) the stand-in answers.
constexpr int EMS_ERR_DRIVER = 0x80;        // no driver (or a driver fault)
constexpr int EMS_ERR_HANDLE = 0x83;        // no such handle
constexpr int EMS_ERR_FUNCTION = 0x84;      // a refused call (fault injection)
constexpr int EMS_ERR_NO_HANDLES = 0x85;    // every handle in use
constexpr int EMS_ERR_TOTAL = 0x87;         // more pages than the pool has
constexpr int EMS_ERR_UNALLOCATED = 0x88;   // more pages than are unallocated
constexpr int EMS_ERR_ZERO = 0x89;          // allocation of zero pages
constexpr int EMS_ERR_LOGICAL = 0x8A;       // logical page outside the handle
constexpr int EMS_ERR_PHYSICAL = 0x8B;      // physical page outside the frame
constexpr int EMS_ERR_MAP_ARRAY = 0xA3;     // page-map array not valid

// The services by their INT 67h function (AH, or AX where AL selects).
enum ems_function : int {
    EMS_FN_STATUS = 0x40,
    EMS_FN_FRAME = 0x41,
    EMS_FN_COUNTS = 0x42,
    EMS_FN_ALLOCATE = 0x43,
    EMS_FN_MAP = 0x44,
    EMS_FN_DEALLOCATE = 0x45,
    EMS_FN_HANDLES = 0x4D,
    EMS_FN_SAVE = 0x4E00,
    EMS_FN_RESTORE = 0x4E01,
    EMS_FN_ARRAY_SIZE = 0x4E03,
    EMS_FN_REALLOCATE = 0x51,
    EMS_FN_MAPPABLE = 0x5800,
};

// The shipped control program's EMS: the environment variable QZ_EMS_PAGES
// gives the pool's 16 KB pages (0 to EMS_DEFAULT_PAGES, 0: no driver);
// unset, a driver with EMS_DEFAULT_PAGES. False, with nothing changed, for
// a value that is no such count.
constexpr const char* EMS_PAGES_ENV = "QZ_EMS_PAGES";
bool ems_sim_from_env();
// What both builds of the control program do first: ems_sim_from_env, and
// for a value that is no page count a line on standard error and exit 255.
void ems_sim_start();

// Settings and test hooks.
void ems_sim_configure(bool present, int total_pages);   // also resets
void ems_sim_reset();                  // frees every handle, keeps the settings, counters cleared
void ems_sim_defaults();               // frees every handle, no driver, aliasing frame
// Strict frame: each physical page is a copy of its logical page, written
// back and poisoned when the page is remapped, so that a host pointer kept
// past the next mapping reads poison (0xDB) or trips AddressSanitizer
// instead of silently working. Off: the frame aliases the logical pages.
void ems_sim_strict(bool on);
constexpr std::uint8_t EMS_POISON = 0xDB;
void ems_sim_fail_next(int function);  // the next call of the function is refused
unsigned long ems_sim_calls(int function);
void ems_sim_clear_counts();
int ems_sim_foreign_handle(int pages); // a handle that another program holds; 0 when none

// INT 67h services; each returns 0 on success, nonzero (the AH code) on failure.
int ems_status();                                        // 40h
int ems_page_frame(std::uint16_t* segment);              // 41h
int ems_unallocated_pages(int* free_pages, int* total);  // 42h
int ems_allocate(int pages, int* handle);                // 43h
int ems_map(int handle, int logical, int physical);      // 44h (logical 0xFFFF unmaps)
int ems_deallocate(int handle);                          // 45h
int ems_handle_list(std::vector<std::pair<int, int>>* handles);  // 4Dh: handle, pages
int ems_save_map(std::vector<std::uint8_t>* map);        // 4E00h
int ems_restore_map(const std::vector<std::uint8_t>& map);  // 4E01h
int ems_map_array_size(int* bytes);                      // 4E03h
int ems_reallocate(int handle, int pages);               // 51h
int ems_mappable_pages(std::vector<std::pair<std::uint16_t, std::uint16_t>>* list);  // 5800h: segment, page

// The host address of a byte of the page frame (offset below 64 KB): the
// byte of the logical page mapped there (an unmapped physical page reads a
// scratch page). Reached through far_to_host of the DOS address space.
std::uint8_t* ems_frame_host(std::uint32_t offset);
