// What the black-box tests cannot reach: a read that fails part-way, and
// a scan whose deadline has passed.
#include "discovery.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// Hands out its chunks in turn; nullopt stands for a failed read.
struct scripted_reader {
    std::deque<std::optional<std::string>> chunks;
    std::optional<std::string> read(std::size_t n) {
        if (chunks.empty()) return std::string();
        auto c = chunks.front();
        if (c && c->size() > n) {
            chunks.front() = c->substr(n);
            return c->substr(0, n);
        }
        chunks.pop_front();
        return c;
    }
};

}  // namespace

TEST(Serving, NeverPassesAShortOrLongCopyForTheFile) {
    const std::optional<std::string> failed;
    struct {
        const char* what;
        std::deque<std::optional<std::string>> chunks;
        copy_outcome outcome;
        std::string bytes;
    } cases[] = {
        {"whole", {"abc", "de"}, copy_outcome::ok, "abcde"},
        {"exactly the limit", {"abcdefgh"}, copy_outcome::ok, "abcdefgh"},
        {"empty", {}, copy_outcome::ok, ""},
        {"failed part-way", {"abc", failed, "de"}, copy_outcome::read_failed, ""},
        {"failed at once", {failed}, copy_outcome::read_failed, ""},
        {"grown past the limit", {"abcdefgh", "i", "jkl"}, copy_outcome::too_long, ""},
    };
    for (auto& c : cases) {
        scripted_reader in{c.chunks};
        std::string out;
        EXPECT_EQ(copy_bounded(in, 8, out), c.outcome) << c.what;
        if (c.outcome == copy_outcome::ok) EXPECT_EQ(out, c.bytes) << c.what;
        if (c.outcome == copy_outcome::too_long)
            EXPECT_EQ(out.size(), 9u) << c.what << ": reads no more than one byte past the limit";
    }
}

TEST(Discovery, APassedDeadlineTakesNoRoot) {
    const std::string wd = *platform::working_dir();
    auto found = scan({wd}, std::chrono::steady_clock::now() - std::chrono::seconds(1), 500);
    EXPECT_TRUE(found.list.empty());
    EXPECT_TRUE(found.table.empty());
}
