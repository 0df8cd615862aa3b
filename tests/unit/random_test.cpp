#include "random.h"

#include <gtest/gtest.h>

#include <set>

TEST(Random, FortyEightLowerCaseHexDigitsAndNeverRepeats) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string t = secure::random();
        ASSERT_EQ(t.size(), 48u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Random, UsesEveryDigit) {
    // A generator that wrote only one half of each byte, or upper-case
    // digits, would miss some of these.
    std::string all;
    for (int i = 0; i < 50; ++i) all += secure::random();
    for (char c : std::string("0123456789abcdef"))
        EXPECT_NE(all.find(c), std::string::npos) << c;
}
