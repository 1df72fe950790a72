// A LIM EMS 4.0 driver stand-in: a pool of 16 KB logical pages, handles,
// a four-page frame and saved page maps. Presence and pool size are settings.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

constexpr int EMS_PAGE = 16384;
constexpr int EMS_PHYS_PAGES = 4;      // the 64 KB page frame
constexpr int EMS_MAX_HANDLES = 255;   // handle 0 belongs to the operating system

// Status codes (AH) the stand-in answers.
constexpr int EMS_ERR_DRIVER = 0x80;        // no driver (or a driver fault)
constexpr int EMS_ERR_HANDLE = 0x83;        // no such handle
constexpr int EMS_ERR_NO_HANDLES = 0x85;    // every handle in use
constexpr int EMS_ERR_TOTAL = 0x87;         // more pages than the pool has
constexpr int EMS_ERR_UNALLOCATED = 0x88;   // more pages than are unallocated
constexpr int EMS_ERR_ZERO = 0x89;          // allocation of zero pages
constexpr int EMS_ERR_LOGICAL = 0x8A;       // logical page outside the handle
constexpr int EMS_ERR_PHYSICAL = 0x8B;      // physical page outside the frame
constexpr int EMS_ERR_MAP_ARRAY = 0xA3;     // page-map array not valid

void ems_sim_configure(bool present, int total_pages);
void ems_sim_reset();                  // frees every handle, keeps the settings
void ems_sim_defaults();               // frees every handle, no driver

// INT 67h services; each returns 0 on success, nonzero (the AH code) on failure.
// The frame's contents always follow the mapping: data written through it
// are kept by the logical page and come back when that page is mapped again.
int ems_status();                                        // 40h
std::uint8_t* ems_page_frame();                          // 41h: four pages of 16 KB; null without a driver
int ems_unallocated_pages(int* free_pages, int* total);  // 42h
int ems_allocate(int pages, int* handle);                // 43h
int ems_map(int handle, int logical, int physical);      // 44h (logical 0xFFFF unmaps)
int ems_deallocate(int handle);                          // 45h
int ems_handle_list(std::vector<std::pair<int, int>>* handles);  // 4Dh: handle, pages
int ems_save_map(std::vector<std::uint8_t>* map);        // 4E00h
int ems_restore_map(const std::vector<std::uint8_t>& map);  // 4E01h
int ems_map_array_size(int* bytes);                      // 4E03h
int ems_reallocate(int handle, int pages);               // 51h
