// Clock: the system clock.
#include "server/common/Clock.h"

#include <ctime>

int64_t SystemClock::NowUtc() const {
    return static_cast<int64_t>(std::time(nullptr));
}
