// The parts of the platform layer that every system shares.
#include "platform.h"
#include "random.h"
#include "scratch.h"

#include <gtest/gtest.h>

TEST(Reader, AFailedReadIsNotTheEndOfTheFile) {
    scratch s;
    // A folder opens on both systems, and reading it fails: the reader
    // must say so rather than hand back an empty, "finished" text.
    platform::reader folder(s.path);
    if (folder.is_open()) EXPECT_EQ(folder.read(64), std::nullopt);

    const std::string file = s.path + platform::separator + "a.txt";
    ASSERT_EQ(platform::replace_file(file, "abc"), "");
    platform::reader r(file);
    ASSERT_TRUE(r.is_open());
    EXPECT_EQ(r.read(2), std::optional<std::string>("ab"));
    EXPECT_EQ(r.read(64), std::optional<std::string>("c"));
    EXPECT_EQ(r.read(64), std::optional<std::string>("")) << "end of file";
    EXPECT_EQ(platform::read_file(file), std::optional<std::string>("abc"));
}
