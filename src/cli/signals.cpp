#include "cli/signals.h"

#include <pthread.h>

#include <csignal>

namespace tavro::cli {

namespace {
sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

void block_stop_signals() {
    sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writes to a closed socket must fail with EPIPE, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
}

int wait_for_stop_signal() {
    sigset_t set = stop_signals();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    return sig;
}

}  // namespace tavro::cli
