// A thread that turns SIGINT/SIGTERM into a StopSignal event, so that the
// main thread can wait for connection events and signals in one place.
// block_stop_signals() must have run before any thread started.
#pragma once

#include <thread>

#include "cli/client_connection_events.h"

namespace tavro::cli {

class StopSignalWatcher {
public:
    explicit StopSignalWatcher(ConnectionEvents& events);
    // Wakes the thread with a signal of its own if none came, then joins it.
    ~StopSignalWatcher();
    StopSignalWatcher(const StopSignalWatcher&) = delete;
    StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

private:
    std::thread thread_;
};

}  // namespace tavro::cli
