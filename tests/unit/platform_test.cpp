// The parts of the platform layer that every system shares.
#include "platform.h"
#include "random.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

TEST(Reader, AFailedReadIsNotTheEndOfTheFile) {
    scratch s;
    // A folder opens on both systems, and reading it fails: the reader
    // must say so rather than hand back an empty, "finished" text.
    platform::reader folder(s.path);
    // An absent value means the read failed, and an empty string means the end. Where the folder
    // cannot even be opened there is no read to check.
    if (folder.is_open()) EXPECT_EQ(folder.read(64), std::nullopt);

    const std::string file = s.path + platform::separator + "a.txt";
    ASSERT_EQ(platform::replace_file(file, "abc"), "");
    platform::reader r(file);
    ASSERT_TRUE(r.is_open());
    // A read returns at most the size asked for and may return less: "ab", then the single "c",
    // then nothing. A loop over read() must stop on the empty string and treat an absent value as
    // an error.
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
    // Both folders hold a file of the same name with different text, so what is read tells which
    // folder was reached.
    ASSERT_EQ(platform::replace_file((base / "real" / "a-inventory.txt").u8string(), "real"), "");
    ASSERT_EQ(platform::replace_file((base / "other" / "a-inventory.txt").u8string(), "other"), "");
    std::error_code ec;
    fs::create_directory_symlink(base / "other", base / "linked", ec);
    // ec carries over both steps: if the first link fails the second is not tried, and either
    // failure leads to the skip below.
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
    // Links are reported as links and not as what they point to, whether that is a folder or a
    // file. Gathering into a map leaves the order of listing open.
    EXPECT_EQ(listed, (std::map<std::string, platform::kind>{{"flink", platform::kind::link},
                                                             {"linked", platform::kind::link},
                                                             {"other", platform::kind::folder},
                                                             {"real", platform::kind::folder}}));
    listed.clear();
    for (const auto& e : top->list(ok)) listed[e.name] = e.type;
    EXPECT_EQ(listed.size(), 4u) << "a second listing starts again";

    EXPECT_TRUE(top->child("real"));
    // child() takes the name of one direct subfolder. Links, dot names, a name with a separator
    // and the empty name are all refused, so a walk cannot leave the opened folder.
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
    // The type is judged again at the moment of entry, so an earlier listing or an earlier
    // successful child() proves nothing about the name now.
    EXPECT_FALSE(top->child("real"));
    EXPECT_EQ(top->about("real")->type, platform::kind::link);
    // What was opened before the swap stays what it was.
    platform::reader kept = real->open_file("a-inventory.txt");
    // The handle follows the folder, now named real.old, and not the name. Had it looked the path
    // up again, it would have read "other".
    ASSERT_TRUE(kept.is_open());
    EXPECT_EQ(kept.read(64), std::optional<std::string>("real"));
}

TEST(Private, ReadsTheFileItselfAndNothingThroughALink) {
    namespace fs = std::filesystem;
    scratch s;
    const fs::path base = fs::u8path(s.path);
    const std::string dir = (base / "data").u8string();
    // The data folder does not exist yet; saving creates it.
    ASSERT_EQ(platform::save_private(dir, "settings.json", "{\"a\":1}"), "");
    EXPECT_EQ(platform::read_private(dir, "settings.json"), std::optional<std::string>("{\"a\":1}"));
    EXPECT_EQ(platform::read_private(dir, "missing.json"), std::nullopt);
    fs::create_directory(base / "data" / "folder.json");
    EXPECT_EQ(platform::read_private(dir, "folder.json"), std::nullopt) << "a folder is no file";

    std::error_code ec;
    fs::create_symlink(base / "data" / "settings.json", base / "data" / "linked.json", ec);
    if (!ec) fs::create_directory_symlink(base / "data", base / "linked", ec);
    // stat_path describes the link itself, which also tells whether this system shows links at
    // all.
    auto info = platform::stat_path((base / "linked").u8string());
    if (ec || !info || info->type != platform::kind::link)
        GTEST_SKIP() << "this system shows no symbolic links";
    // The target was read successfully above, so the link can be the only reason for the refusal.
    // The same holds for the linked folder below.
    EXPECT_EQ(platform::read_private(dir, "linked.json"), std::nullopt) << "a file that is a link";
    EXPECT_EQ(platform::read_private((base / "linked").u8string(), "settings.json"), std::nullopt)
        << "a folder that is a link";
}

TEST(Private, SavesLeaveNoTemporaryAndWhatCutShortSavesLeftGoes) {
    namespace fs = std::filesystem;
    scratch s;
    const fs::path base = fs::u8path(s.path);
    ASSERT_EQ(platform::save_private(s.path, "settings.json", "1"), "");
    ASSERT_EQ(platform::save_private(s.path, "settings.json", "2"), "");
    auto names = [&] {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(base)) out.insert(e.path().filename().u8string());
        return out;
    };
    // The second save replaced the first under the same name, and neither left its temporary
    // behind.
    EXPECT_EQ(names(), std::set<std::string>{"settings.json"});

    // Has the same form as the strays, a known file name with 16 lower-case hex digits and .tmp,
    // so only its age can save it.
    const std::string fresh = "limits.json.00112233445566ff.tmp";
    const std::set<std::string> stray = {"settings.json.tmp", "limits.json.tmp",
                                         "settings.json.0123456789abcdef.tmp",
                                         "open-in-browser.html.fedcba9876543210.tmp"};
    // Each misses the form in one way: an unrelated name, upper-case digits, too few digits, no
    // file name in front, or something after .tmp.
    const std::set<std::string> others = {"notes.tmp", "settings.json.ABCDEF0123456789.tmp",
                                          "settings.json.0123.tmp", ".0123456789abcdef.tmp",
                                          "settings.json.0123456789abcdef.tmp.bak"};
    // Two hours is past the one-hour limit used below. The files in others are therefore kept for
    // their names alone, and fresh for its age alone.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const auto* set : {&stray, &others})
        for (const auto& name : *set) {
            ASSERT_EQ(platform::replace_file((base / fs::u8path(name)).u8string(), "x"), "");
            fs::last_write_time(base / fs::u8path(name), old);
        }
    ASSERT_EQ(platform::replace_file((base / fresh).u8string(), "x"), "");
    // The limit is passed as milliseconds since the Unix epoch; files last written before it may
    // go.
    const std::int64_t an_hour_ago =
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(1))
            .count();
    platform::remove_stray_temporaries(s.path, an_hour_ago);
    std::set<std::string> kept = others;
    kept.insert({"settings.json", fresh});
    EXPECT_EQ(names(), kept) << "a save in progress is younger";
}

TEST(Private, ALockWaitsForItsHolder) {
    scratch s;
    std::atomic<bool> taken{false};
    // Declared outside the block because it must be joined after first is destroyed. Joining
    // inside would wait forever, as the thread itself waits for first.
    std::thread second;
    {
        platform::file_lock first(s.path, "test.lock");
        ASSERT_TRUE(first.held());
        second = std::thread([&] {
            platform::file_lock mine(s.path, "test.lock");
            // Reached only when the constructor returns, which it does not do while the other lock
            // is held.
            taken = mine.held();
        });
        // Gives the thread time to start and try the lock. If it starts late, taken is still
        // false, so a slow machine cannot make the next check fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(taken) << "taken while the first holder has it";
    }
    second.join();
    EXPECT_TRUE(taken) << "taken once the first let go";
    const std::string file = s.path + platform::separator + "file";
    ASSERT_EQ(platform::replace_file(file, ""), "");
    // A lock that cannot be made does not throw or wait; it is simply not held, so callers must
    // ask held().
    EXPECT_FALSE(platform::file_lock(file, "test.lock").held()) << "no folder to hold it";
}
