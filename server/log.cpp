#include "log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

void log_parts(std::initializer_list<std::string_view> parts) noexcept {
    char line[1024];
    std::size_t n = 0;
    for (std::string_view part : parts) {
        const std::size_t take = std::min(part.size(), sizeof line - 1 - n);
        std::memcpy(line + n, part.data(), take);
        n += take;
    }
    line[n] = '\0';
    static std::mutex mu;  // keeps lines from different threads whole
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    try {
        std::lock_guard<std::mutex> lock(mu);
        char stamp[32] = "";
        if (const std::tm* local = std::localtime(&t))
            std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", local);
        std::fprintf(stderr, "%s %s\n", stamp, line);
        std::fflush(stderr);
    } catch (...) {
        // A mutex that cannot be locked: the line is lost, not the process.
    }
}

void log_line(const std::string& message) { log_parts({message}); }
