// SIGINT/SIGTERM turned into a queued event for the connect command.
#include "cli/client_signal_watcher.h"

#include <pthread.h>

#include <csignal>

#include "cli/signals.h"

namespace tavro::cli {

StopSignalWatcher::StopSignalWatcher(ConnectionEvents& events)
    : thread_([&events] { events.push(StopSignal{wait_for_stop_signal()}); }) {}

StopSignalWatcher::~StopSignalWatcher() {
    // The signal is blocked everywhere, so a thread-directed one stays pending
    // for this thread and ends its wait; after a real signal it is simply unused.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
}

}  // namespace tavro::cli
