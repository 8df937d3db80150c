// The clock that deadlines are measured on.
#pragma once

namespace tobrin {

// Milliseconds of the monotonic clock, for deadlines.
long long MonotonicMs();

} // namespace tobrin
