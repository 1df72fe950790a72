// Command handlers of the core that live outside the command loop.
#pragma once

void cmd_option();
void cmd_help();
void cmd_net();
void cmd_pipe();
void cmd_mem();
