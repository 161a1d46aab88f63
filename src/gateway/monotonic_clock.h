// The monotonic clock behind admission windows, rate buckets and replay
// entries. It is injectable so that tests can move time without sleeping.
#pragma once

#include <functional>

namespace tavro::gateway {

// Seconds on a clock that never jumps; only differences are meaningful.
using MonotonicClock = std::function<double()>;

double steady_seconds();

}  // namespace tavro::gateway
