// A LIM EMS 4.0 driver stand-in: a pool of 16 KB logical pages, handles,
// a four-page frame and saved page maps. Presence and pool size are settings.
#pragma once
#include <cstdint>
#include <vector>

constexpr int EMS_PAGE = 16384;

void ems_sim_configure(bool present, int total_pages);
void ems_sim_reset();                  // frees every handle, keeps the settings

// INT 67h services; each returns 0 on success, nonzero (the AH code) on failure.
int ems_status();                                        // 40h
std::uint8_t* ems_page_frame();                          // 41h: four pages of 16 KB
int ems_unallocated_pages(int* free_pages, int* total);  // 42h
int ems_allocate(int pages, int* handle);                // 43h
int ems_map(int handle, int logical, int physical);      // 44h (logical 0xFFFF unmaps)
int ems_deallocate(int handle);                          // 45h
int ems_handle_list(std::vector<std::pair<int, int>>* handles);  // 4Dh: handle, pages
int ems_save_map(std::vector<std::uint8_t>* map);        // 4E00h
int ems_restore_map(const std::vector<std::uint8_t>& map);  // 4E01h
