// The parts of the platform layer that every system shares.
#include "platform.h"
#include "random.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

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

TEST(Folder, ReachesNothingThroughALink) {
    namespace fs = std::filesystem;
    scratch s;
    const fs::path base = fs::u8path(s.path);
    fs::create_directories(base / "real");
    fs::create_directories(base / "other");
    ASSERT_EQ(platform::replace_file((base / "real" / "a-inventory.txt").u8string(), "real"), "");
    ASSERT_EQ(platform::replace_file((base / "other" / "a-inventory.txt").u8string(), "other"), "");
    std::error_code ec;
    fs::create_directory_symlink(base / "other", base / "linked", ec);
    if (!ec) fs::create_symlink(base / "real" / "a-inventory.txt", base / "flink", ec);
    // Wine shows a Unix link as what it points to: nothing to test there.
    auto top = platform::folder::open(s.path);
    ASSERT_TRUE(top);
    if (ec || !top->about("linked") || top->about("linked")->type != platform::kind::link)
        GTEST_SKIP() << "this system shows no symbolic links";

    bool ok = false;
    std::map<std::string, platform::kind> listed;
    for (const auto& e : top->list(ok)) listed[e.name] = e.type;
    EXPECT_TRUE(ok);
    EXPECT_EQ(listed, (std::map<std::string, platform::kind>{{"flink", platform::kind::link},
                                                             {"linked", platform::kind::link},
                                                             {"other", platform::kind::folder},
                                                             {"real", platform::kind::folder}}));
    listed.clear();
    for (const auto& e : top->list(ok)) listed[e.name] = e.type;
    EXPECT_EQ(listed.size(), 4u) << "a second listing starts again";

    EXPECT_TRUE(top->child("real"));
    for (const char* name : {"linked", "flink", "missing", ".", "..", "real/..", ""})
        EXPECT_FALSE(top->child(name)) << name;
    EXPECT_FALSE(top->open_file("flink").is_open());
    EXPECT_FALSE(platform::folder::open((base / "linked").u8string())) << "a root that is a link";

    // A folder listed as a real one and swapped for a link before it is
    // entered: the walk's race, and a discovered file's parent replaced
    // between a scan and a read.
    auto real = top->child("real");
    ASSERT_TRUE(real);
    fs::rename(base / "real", base / "real.old");
    fs::create_directory_symlink(base / "other", base / "real");
    EXPECT_FALSE(top->child("real"));
    EXPECT_EQ(top->about("real")->type, platform::kind::link);
    // What was opened before the swap stays what it was.
    platform::reader kept = real->open_file("a-inventory.txt");
    ASSERT_TRUE(kept.is_open());
    EXPECT_EQ(kept.read(64), std::optional<std::string>("real"));
}
