#include "log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

void log_line(const std::string& message) {
    static std::mutex mu;  // keeps lines from different threads whole
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    {
        std::lock_guard<std::mutex> lock(mu);
        local = *std::localtime(&t);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
        std::fprintf(stderr, "%s %s\n", stamp, message.c_str());
        std::fflush(stderr);
    }
}
