// A local workstation for tests: files under a sandbox directory,
// environment from a map, keys from a queue, messages collected.
#pragma once
#include "control/core/link/hostio.h"
#include <string>
#include <vector>

// Thrown when a wait for keys finds the queue empty for good.
struct LocalInputEnd {};

constexpr int LOCALHOST_FILES = 30;            // handles 1..30
constexpr long LOCALHOST_IDLE_POLLS = 100000;  // empty key polls in a row before LocalInputEnd

// Clears everything (closing open files), installs the table. The sandbox
// directory is created when missing. Paths of the control program are
// taken inside it; one that would lead outside fails like a missing file.
void localhost_setup(const std::string& sandbox_dir);
void localhost_geometry(int lines, int columns, const std::string& prog_dir);
void localhost_env(const std::string& name, const std::string& value);
void localhost_type(const std::string& text);           // characters as keys; '\n' as CR
void localhost_key(const key_event& ev);
// Called when a reader waits on an empty queue: it may type more and
// answer true; false ends the run (LocalInputEnd). True with nothing
// typed: the reader finds no key this time and waits on.
void localhost_on_empty(bool (*refill)());
const std::vector<std::string>& localhost_messages();
std::string localhost_messages_joined();
int localhost_beeps();
int localhost_window_mode();   // 1 fixed, 0 resizable: the last mode asked for
bool localhost_ended();
const std::string& localhost_root();
// The file requests served since the setup or the last clear: every path
// an open asked for (opened or not, in order), and the reads, seeks and
// closes of open files.
struct LocalFileRequests {
    std::vector<std::string> opens;
    int reads = 0, seeks = 0, closes = 0;
};
const LocalFileRequests& localhost_file_requests();
void localhost_file_requests_clear();
// Sandbox files for tests: a missing file reads as ""; a path outside
// the sandbox throws std::invalid_argument.
std::string localhost_read_file(const std::string& rel);
void localhost_write_file(const std::string& rel, const std::string& data);
