#pragma once

#include "command_line.h"

namespace cloud {

// Runs the HTTP service until SIGINT or SIGTERM; returns the process exit code.
int run_serve(const CommandLine& cl);
// Prints the latest unexpired sign-in code sent to a phone; returns the exit code.
int run_sms_outbox(const CommandLine& cl);

} // namespace cloud
