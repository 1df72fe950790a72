// The terminal core: link sockets, request service, key datagrams,
// download, start-up and the main loop. One thread; global state. All of
// the terminal lives in namespace qzterm, so that one program (a test)
// can hold a terminal and a control program together.
#pragma once
#include "workstation/display.h"
#include "common/wire.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qzterm {

// ---- link ----------------------------------------------------------------
// The ack socket binds ack_port_first, or the next free port of as many
// as lie from ACK_PORT to ACK_PORT_LAST.
constexpr int ACK_PORT_LAST = 5001;

enum { RUN_GOING = 0, RUN_END = 1, RUN_LOST = 2 };

struct link_state {
    int crt_fd = -1, key_fd = -1, ack_fd = -1;   // -1 when closed
    int crt_port = CRT_PORT, key_port = KEY_PORT;  // the link's ports in force from the start
    int ack_port_first = ACK_PORT;     // 0 = any free port (tests)
    std::uint16_t ack_port_bound = ACK_PORT;   // as the hello reports it
    std::uint32_t server_ip = 0;       // host order
    int run_state = RUN_GOING;         // RUN_END: status 0; RUN_LOST: status 1
    // The control program's exit code when it ended before its command
    // loop (the end request's offset): the start failed, and the status is 1.
    int start_failed_code = 0;
};
extern link_state net;

int resolve_host(const std::string& host, std::uint32_t& ip);  // 0 or -1
int rsinit_net(int full);              // 0, or -1 with errno kept
void rsinit_net_wait();                // three attempts; failure ends the terminal
void net_close_all();

// ---- request service -----------------------------------------------------
constexpr std::size_t NET_BUFF_SIZE = 528384;
constexpr std::size_t NET_PATH_MAX = 4095;     // longest path taken from the link
constexpr std::int32_t NET_IO_MAX = 32767;     // s16 replies
constexpr int DISKWAIT_PASSES = 10;

struct service_state {
    int net_fd[NET_FILES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};   // -1 = free; handle = slot + 1
    int diskwait = 0;
    int pipe_enable = 0;
    int pipe_in_fd = 0, pipe_out_fd = 1;   // console pipe; pipe_in_fd -1 = no input
    int win_mode = 1;
    std::uint64_t last_request_us = 0;     // clock time of the last request served
    long requests_served = 0;
};
extern service_state svc;

int chk_data();                        // 1 when the run has ended (or the link is lost)
int recv_data(int fd, void* buf, std::size_t n);        // 0, or -1 (link lost)
int send_data(int fd, const void* buf, std::size_t n);  // 0, or -1 (link lost)
int fd_get();

// ---- screen copy ---------------------------------------------------------
struct screen_copy {
    Display* display = nullptr;
    std::vector<std::uint8_t> w_vram;  // character, attribute per cell
    int w_width = 0, w_height = 0;     // CRTWID, CRTLIN + 1
};
extern screen_copy scrn;
void AllocVram();
// A resize by the user: clamps, reallocates the copy and sends KEY_RESIZE.
void term_resize(int lines, int columns);

// ---- key datagrams -------------------------------------------------------
struct key_send {
    std::uint16_t seq_no, type, asc_code, shift_stat, scan_code, par1, par2, time_hi, time_lo;
};
int key_encode(const key_send& ks, std::uint8_t* out);  // bytes: 18 or 14

struct key_state {
    std::uint16_t seq_no = 0;
    std::uint8_t shift_stat = 0, scan_code = 0, asc_code = 0;   // as sent next
    std::uint8_t mod_state = 0;                                 // modifiers held
    std::uint8_t last_shift = 0, last_code = 0;
};
extern key_state keys;
constexpr std::uint64_t KEY_ACK_WAIT_US = 10000;
constexpr std::uint64_t KEY_ACK_DRAIN_US = 500;

int ksend_to(const std::uint8_t* dg, int len);         // 0, or -1 when the run ended
int key_send_type(std::uint16_t type, std::uint16_t par1 = 0, std::uint16_t par2 = 0,
                  std::uint32_t time = 0);
void send_key_reset(int fd);           // one plain send of KEY_RESET
void rewinall();
void Button1Push(int column, int row, std::uint32_t time);
void CmdReq(std::uint32_t cmd, std::uint16_t cmdseq);

// Keyboard events at keysym level (the X window and the headless tool).
struct key_event {
    bool press;
    std::uint32_t keysym;
    std::uint8_t lookup;               // first byte of the looked-up string, 0 = none
};
void key_push(const key_event& ev);
bool key_pending();
void key_queue_clear();
int cons_sys(const key_event& ev);     // 1 when a key is to be sent
void chk_key();


int down_check(const std::string& name);               // 0, or -1 (message printed)
int down_connect();                    // the download connection, or -1 (message printed)
int program_down(int fd, const std::string& name, const std::string& options);

// ---- local-client bridge (qznet_bridge.cpp) -----------------------------
constexpr std::size_t FIFO_LINK_PIECE = 32768;         // a record's body goes on the link in such pieces
constexpr std::uint64_t FIFO_PIECE_PAUSE_US = 60000;   // after each piece
// An announced record not fetched is announced again after this long (it
// stands for 150 passes of the main loop).
constexpr std::uint64_t FIFO_REANNOUNCE_US = 150000;
// The request FIFO gives at most this much in one pass of the main loop.
constexpr std::size_t FIFO_PASS_BYTES = 256 * 1024;
// An answer whose writes make no progress this long is dropped.
constexpr std::uint64_t FIFO_REPLY_WAIT_US = 2000000;
// A record begun and not whole, whose bytes stop coming this long (its
// client killed in mid-record, say), is dropped: the next byte starts a
// header.
constexpr std::uint64_t FIFO_RECORD_WAIT_US = 2000000;

struct bridge_state {
    int on = 0;                        // the bridge is up (fifo_usr)
    int req_fd = -1, req_wr_fd = -1;   // the request FIFO, and the terminal's own writer
    int rep_fd = -1;                   // the answer FIFO (read and write)
    int shm_id = -1;
    volatile std::uint32_t* shm = nullptr;   // the shared block; null: no abort word
    std::string req_path, rep_path, id_path;
    bool req_made = false, rep_made = false, id_made = false;   // names to remove at the end
    int cmdreq_pending = 0;            // a record has been read and not yet answered
    int cmdreq_accept = 0;             // announced and not yet fetched
    std::uint64_t announced_us = 0;    // when it was last announced (the pass count as a time)
    std::uint16_t cmdseq = 0;
    // The record being read (across passes) or pending.
    std::uint8_t head[FIFO_HEAD_SIZE] = {};
    std::size_t head_got = 0;
    std::uint32_t cmd = 0, par1 = 0, par2 = 0, size = 0;
    std::vector<std::uint8_t> body;
    std::size_t body_got = 0;
    std::uint64_t last_byte_us = 0;    // when the record being read last got bytes
    std::uint64_t drop_left = 0;       // bytes still to be read and dropped (all in the FIFO already)
};
extern bridge_state bridge;
void bridge_create_request();          // the request FIFO (before the download); failures exit 1
void bridge_complete();                // answer FIFO, id file, block (after the link); failures exit 1
void ChkFifo();                        // one poll of the request FIFO
void bridge_abort_check();             // the client's abort word
void serve_fifo_xfer();                // request 27
void FifoClose();                      // the bridge off: FIFOs closed, their names removed (the run goes on)
void bridge_cleanup();                 // the end: also the id file and the block
int bridge_wait_fd();                  // the request FIFO while a record may come, else -1

// ---- start-up and loop ---------------------------------------------------
int read_stdin_char();                 // one character of standard input (EOF: -1)
// What the tests replace.
struct term_hooks {
    void (*key_retry_hook)() = nullptr;    // each key retransmission
    int (*ask_char)() = read_stdin_char;   // one answer character for the prompts (EOF: -1)
    // Each request once it has been served: code, ofs, payload (as it came
    // for the requests answered with a status alone: a reply with data may
    // have used the buffer since).
    void (*request_hook)(unsigned flg, unsigned ofs, const std::uint8_t* payload, std::size_t cnt) = nullptr;
    // Each key datagram once acknowledged (with -ack), or sent (without): its type.
    void (*key_delivered_hook)(std::uint16_t type) = nullptr;
};
extern term_hooks hooks;
void term_reset();                     // every piece of state back to its start value
int term_start(int argc, char** argv, Display& d);     // steps 1..12; failures exit
int term_step();                       // one pass of the main loop; 1 when it did something
void term_wait(int extra_fd, std::uint64_t us);       // sleep until the link or extra_fd stirs
void term_cleanup();
int term_status();                     // exit status for the current run_state (and a failed start)

}  // namespace qzterm
