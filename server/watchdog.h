// Idle shutdown: the server ends itself once the page stops calling it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

// True when more than `limit` seconds lie between `last` and `now`.
bool idle_expired(std::int64_t now, std::int64_t last, std::int64_t limit);

// Checks `last` against `clock()` once every `period`, the first check one
// period after the start, and calls `close` and returns at the first check
// that finds the server idle for more than `limit` seconds.
void watch(const std::atomic<std::int64_t>& last, const std::function<std::int64_t()>& clock,
           std::chrono::milliseconds period, std::int64_t limit,
           const std::function<void()>& close);
