// Default monotonic clock of the gateway.
#include "gateway/monotonic_clock.h"

#include <chrono>

namespace tavro::gateway {

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tavro::gateway
