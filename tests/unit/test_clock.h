// A clock that stands still until the test, or the peer it scripts, moves
// it: waits' rules run in milliseconds that do not pass.
#pragma once

#include <cstdint>

#include "platform/posix/wait/deadline.h"

namespace clipdump::platform {

class TestClock final : public posix::Clock {
public:
    std::int64_t NowMs() const override { return now_ms; }
    std::int64_t now_ms = 0;
};

}  // namespace clipdump::platform
