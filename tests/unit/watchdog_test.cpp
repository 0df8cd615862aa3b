#include "watchdog.h"

#include "constants.h"

#include <gtest/gtest.h>

TEST(Watchdog, ClosesOnlyAfterMoreThanTheLimit) {
    struct {
        std::int64_t now, last;
        bool expired;
    } cases[] = {
        {1000, 1000, false}, {1180, 1000, false}, {1181, 1000, true},
        {900, 1000, false},  // clock set back: idle time counts from the recorded time
        {5000, 1000, true},  // set forward by more than the limit
    };
    for (const auto& c : cases)
        EXPECT_EQ(idle_expired(c.now, c.last, constants::idle_limit_seconds), c.expired)
            << c.now << " " << c.last;
}

TEST(Watchdog, ChecksEachPeriodAndStopsAtTheFirstIdleCheck) {
    std::atomic<std::int64_t> last{100};
    int ticks = 0, closes = 0;
    // The fake clock advances 50 s per check; with a limit of 180 the
    // fourth check (200 s after the last activity) closes.
    std::int64_t t = 100;
    watch(
        last, [&] { ++ticks; return t += 50; }, std::chrono::milliseconds(1), 180,
        [&] { ++closes; });
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(closes, 1);
}

TEST(Watchdog, ActivityPostponesTheClose) {
    std::atomic<std::int64_t> last{0};
    std::int64_t t = 0;
    int ticks = 0;
    watch(
        last,
        [&] {
            t += 100;
            if (++ticks == 2) last.store(t);  // a ping arrives at the second check
            return t;
        },
        std::chrono::milliseconds(1), 180, [] {});
    EXPECT_EQ(ticks, 4);  // 200 - 200 = 0 at the 2nd; 400 - 200 > 180 at the 4th
}
