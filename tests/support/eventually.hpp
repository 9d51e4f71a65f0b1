// Waiting for what another thread or process makes true: the one polling loop the
// tests share, so a deadline is never a fixed sleep and never a copy.
#pragma once

#include <chrono>
#include <thread>

namespace vorna::test {

// True as soon as `condition()` holds; false once `limit` has passed without it. The
// limit is generous (a loaded machine is slow), the poll short (a fast one is not held).
template <typename Condition>
bool Eventually(Condition&& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20),
                std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace vorna::test
