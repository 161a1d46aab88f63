// Waiting for SIGINT/SIGTERM in the main thread. Call block_stop_signals()
// before any thread starts, so that the signals reach only wait_for_stop_signal().
#pragma once

namespace tavro::cli {

void block_stop_signals();
// Returns the signal number that arrived.
int wait_for_stop_signal();

}  // namespace tavro::cli
