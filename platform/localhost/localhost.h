// A local workstation for tests: files under a sandbox directory,
// environment from a map, keys from a queue, messages collected.
#pragma once
#include "control/core/hostio.h"
#include <string>
#include <vector>

// Thrown when a wait for keys finds the queue empty for good.
struct LocalInputEnd {};

void localhost_setup(const std::string& sandbox_dir);   // clears everything, installs the table
void localhost_geometry(int lines, int columns, const std::string& prog_dir);
void localhost_env(const std::string& name, const std::string& value);
void localhost_type(const std::string& text);           // characters as keys; '\n' as CR
void localhost_key(const key_event& ev);
const std::vector<std::string>& localhost_messages();
std::string localhost_messages_joined();
int localhost_beeps();
bool localhost_ended();
const std::string& localhost_root();
std::string localhost_read_file(const std::string& rel);   // sandbox file contents
void localhost_write_file(const std::string& rel, const std::string& data);
