// Entry of "tavrovpn-peer", run by the gateway through "sudo -n" to add and
// remove WireGuard peers. The configuration path may only be overridden when
// the program was not given privileges by someone else (sudo or set-user-ID).
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "gateway/peer_program.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argc > 1 ? argv + 1 : argv, argc > 1 ? argv + argc : argv);
    const bool privileged_for_caller = std::getenv("SUDO_UID") != nullptr || ::getuid() != ::geteuid();
    return tavro::gateway::run_peer_program(args, std::cerr, !privileged_for_caller);
}
