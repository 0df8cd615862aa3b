#include "watchdog.h"

#include <thread>

bool idle_expired(std::int64_t now, std::int64_t last, std::int64_t limit) {
    return now - last > limit;
}

void watch(const std::atomic<std::int64_t>& last, const std::function<std::int64_t()>& clock,
           std::chrono::milliseconds period, std::int64_t limit,
           const std::function<void()>& close) {
    // Ticks keep to the start's rhythm, so a slow check doesn't shift them.
    auto tick = std::chrono::steady_clock::now();
    for (;;) {
        tick += period;
        std::this_thread::sleep_until(tick);
        const std::int64_t now = clock();
        if (idle_expired(now, last.load(), limit)) {
            close();
            return;
        }
    }
}
