/*
 * Parses the command line and runs the server for "serve" or the SMS outbox for any other accepted
 * command; a parse failure prints the usage and exits with 2.
 */
#include <iostream>

#include "command_line.h"
#include "serve.h"

int main(int argc, char** argv) {
    std::string error;
    const auto cl =
        cloud::parse_command_line(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!cl) {
        std::cerr << "lumaro-cloud: " << error << "\n" << cloud::usage_text();
        return 2;
    }
    return cl->command == "serve" ? cloud::run_serve(*cl) : cloud::run_sms_outbox(*cl);
}
