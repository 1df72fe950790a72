// The driver carrier: the link through the resident link driver. The
// driver already holds the connection to the terminal, so there is no
// set-up; short screen requests are written held and pushed within ten
// key polls.
#pragma once
#include "control/core/link/carrier.h"

struct drv_state {
    int held = 0;                      // stream data written with the held write, not pushed yet
    int polls = 0;                     // readiness queries since the last push
    bool operator==(const drv_state&) const = default;
};
extern drv_state drv;

constexpr int DRV_POLLS_PUSH = 10;     // readiness queries that push held data
constexpr int DRV_IDLE_CALLS = 4;      // idle calls before every readiness query
constexpr int DRV_SHORT_SCREEN = 100;  // cell bytes written as one held block
constexpr int DRV_KEY_MAX = 18;        // the longest key datagram

// The carrier's operations, as the link's table holds them.
int drv_select(int* err);
int drv_recvfrom(u8* buf, int size, u32* sender);
void drv_sendto(u32 addr, u16 port, const u8* two);
int drv_read(u8* data, int n);
int drv_write(const u8* data, int n);
int drv_write_held(const u8* data, int n);
int net_flush();
void drv_scr_send(int offset, const u8* cells, int ncells);

// The carrier of the driver build (for link_carrier_use): checks that the
// driver is resident (else a line on the PC's display and the fatal exit)
// and resets the carrier's state. The ports are the driver's business.
const link_carrier* carrier_driver_open(u16 stream_port, u16 key_port);
