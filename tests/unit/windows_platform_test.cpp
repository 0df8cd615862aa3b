// The Windows platform layer against the real system calls (under Wine
// when cross-built).
#include "discovery.h"
#include "platform.h"
#include "windows_seams.h"
#include "windows_text.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using wintext::narrow;
using wintext::widen;

namespace {

// Build paths are the build machine's; Wine shows its root as drive Z:.
std::string native(std::string path) {
    // Only a leading slash gets the drive: "/b/app.exe" becomes "Z:\b\app.exe", while
    // "C:/b/app.exe" keeps its own drive and just has its slashes turned.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Goes through a wide path so that names outside the ANSI code page open, and reads in binary so
// that no byte is translated. A file that can't be opened gives an empty string, not an error, so
// a caller has to check the size.
std::string slurp(const std::string& path) {
    std::ifstream in(std::filesystem::path(widen(path)), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets an environment variable for one test and puts the old value back.
class scoped_env {
public:
    scoped_env(const wchar_t* name, const wchar_t* value) : name_(name) {
        // Room for the longest value Windows allows, 32767 characters and the terminator. On
        // success the returned length leaves the terminator out, so the value is copied by length.
        wchar_t buf[32768];
        DWORD n = GetEnvironmentVariableW(name, buf, 32768);
        had_ = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        old_.assign(buf, n);
        SetEnvironmentVariableW(name, value);
    }
    // A null value deletes the variable, while an empty string would leave it set but empty. The
    // tests below tell the two apart, so the old state has to be restored exactly.
    ~scoped_env() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

private:
    std::wstring name_, old_;
    bool had_ = false;
};

// A folder's entries; `ok` false when it can't be opened or listed.
std::vector<platform::entry> listing(const std::string& path, bool& ok) {
    auto f = platform::folder::open(path);
    // Cleared before the early return: callers pass the same flag to several listings, and a
    // folder that won't open must not leave an earlier true standing.
    ok = false;
    if (!f) return {};
    return f->list(ok);
}

// A fresh folder under the temporary folder, removed with everything in it.
class scratch {
public:
    // Eight random bytes give 16 hex digits, so tests running side by side don't share a folder.
    // The name takes 14 + 16 characters and a terminator, 31 of the 32 bytes in the buffer.
    scratch() {
        unsigned char b[8];
        platform::random_bytes(b, sizeof b);
        char name[32];
        std::snprintf(name, sizeof name, "rankwise-test-%02x%02x%02x%02x%02x%02x%02x%02x", b[0],
                      b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
        path = platform::temp_dir() + "\\" + name;
        // These platform calls report success as an empty string and failure as a non-empty one.
        // EXPECT is used because a fatal ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_EQ(platform::make_private_dirs(path), "");
    }
    ~scratch() { remove(path); }
    std::string path;

private:
    // Works depth first, since RemoveDirectoryW takes away only an empty folder. A folder that
    // can't be listed gives no entries, so the loop does nothing and the removal is still tried.
    static void remove(const std::string& p) {
        bool ok = false;
        for (const auto& e : listing(p, ok)) {
            const std::string child = p + "\\" + e.name;
            if (e.type == platform::kind::folder) remove(child);
            // The \\?\ form, so that the long paths below go too.
            else DeleteFileW((L"\\\\?\\" + widen(child)).c_str());
        }
        RemoveDirectoryW((L"\\\\?\\" + widen(p)).c_str());
    }
};

}  // namespace

TEST(WindowsPlatform, FoldersComeFromTheEnvironment) {
    // An e with diaeresis is one UTF-16 unit and two UTF-8 bytes; the last character lies beyond
    // the basic plane and needs a surrogate pair. Together they show that the values are read as
    // wide text and converted, not taken through the ANSI code page.
    const std::wstring roaming = L"C:\\Users\\Zo\x00EB\\AppData\\Roaming \xD834\xDD1E";
    {
        scoped_env a(L"AppData", roaming.c_str());
        scoped_env u(L"USERPROFILE", L"C:\\Users\\Zo\x00EB");
        EXPECT_EQ(platform::config_dir(), narrow(roaming));
        EXPECT_EQ(platform::home_dir(), "C:\\Users\\Zo\xC3\xAB");
        // Names of environment variables are not case-sensitive on Windows.
        EXPECT_EQ(platform::env("APPDATA"), narrow(roaming));
    }
    // Empty and unset must look alike to the folder getters, or paths would be built on an empty
    // prefix. The cast gives both list elements the type const wchar_t*, which the loop needs to
    // deduce one element type.
    for (const wchar_t* value : {L"", static_cast<const wchar_t*>(nullptr)}) {
        scoped_env a(L"AppData", value);
        scoped_env u(L"USERPROFILE", value);
        EXPECT_EQ(platform::config_dir(), std::nullopt) << (value ? "empty" : "unset");
        EXPECT_EQ(platform::home_dir(), std::nullopt) << (value ? "empty" : "unset");
    }
    {
        // Unlike the folder getters, env keeps "set but empty" apart from "unset".
        scoped_env x(L"RANKWISE_TEST_VALUE", L"");
        EXPECT_EQ(platform::env("RANKWISE_TEST_VALUE"), "") << "set but empty";
    }
    // The scoped_env above has ended by now and found no old value, so it must have deleted the
    // variable and not left it empty.
    EXPECT_EQ(platform::env("RANKWISE_TEST_VALUE"), std::nullopt);

    const std::string tmp = platform::temp_dir();
    ASSERT_FALSE(tmp.empty());
    // Callers such as scratch add their own backslash before the name, so the folder must come
    // without one.
    EXPECT_NE(tmp.back(), '\\');
    auto st = platform::stat_path(tmp);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->type, platform::kind::folder);
}

TEST(WindowsPlatform, OwnPathAndWorkingDirectory) {
    auto exe = platform::executable_path();
    ASSERT_TRUE(exe);
    // Compares just the last 18 characters, the length of the expected ending with its backslash,
    // because the folder depends on where the tests were built.
    EXPECT_EQ(exe->substr(exe->size() - std::string("\\windows_tests.exe").size()),
              "\\windows_tests.exe");
    auto st = platform::stat_path(*exe);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->type, platform::kind::file);

    auto wd = platform::working_dir();
    ASSERT_TRUE(wd);
    EXPECT_EQ(wd->substr(1, 2), ":\\");
    // A drive root such as "C:\" is three characters long and has to keep its backslash, as "C:"
    // alone means the current folder on that drive. Longer paths end without one.
    EXPECT_TRUE(wd->size() == 3 || wd->back() != '\\') << *wd;
}

TEST(WindowsPlatform, AbsoluteResolvesAndCleans) {
    const std::string wd = *platform::working_dir();
    const std::string base = wd.size() == 3 ? wd.substr(0, 2) : wd;  // "C:" for "C:\"
    // Each ".." takes back one name: "a\.\b\..\c" drops "." and then b, leaving a\c. At a root
    // there is nothing left to take, so "C:\x\..\..\.." stops at "C:\", and in a network path the
    // server and share stay. Forward, doubled and trailing slashes are tidied away, and an empty
    // path means the working directory.
    struct {
        std::string in, out;
    } cases[] = {
        {"a", base + "\\a"},
        {"a\\.\\b\\..\\c", base + "\\a\\c"},
        {"a/b//c\\", base + "\\a\\b\\c"},
        {".", wd},
        {"", wd},
        {"C:\\x\\..\\y", "C:\\y"},
        {"C:\\x\\..\\..\\..", "C:\\"},
        {"C:\\", "C:\\"},
        {"C:/Games//EverQuest Legends/", "C:\\Games\\EverQuest Legends"},
        {"\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::absolute(c.in), c.out) << c.in;
}

TEST(WindowsPlatform, FilesUnderUnicodeAndLongPaths) {
    scratch s;
    // Over 260 characters in all, with characters beyond the basic plane.
    std::string deep = s.path + "\\Zo\xC3\xAB \xF0\x9D\x84\x9E";
    // The names alone bring the length past the limit: ten of 26 characters and two of 27,
    // backslashes included, make 314.
    for (int i = 0; i < 12; ++i) deep += "\\folder-with-a-long-name-" + std::to_string(i);
    // Counted after widening, because Windows measures its path limit in UTF-16 units and not in
    // UTF-8 bytes.
    ASSERT_GT(widen(deep).size(), 300u);
    ASSERT_EQ(platform::make_private_dirs(deep), "");
    EXPECT_EQ(platform::make_private_dirs(deep), "") << "an existing folder is fine";
    EXPECT_EQ(platform::stat_path(deep)->type, platform::kind::folder);

    const std::string target = deep + "\\settings.json";
    // A missing file is nullopt, which a caller can tell from a file that exists and is empty.
    EXPECT_EQ(platform::read_file(target), std::nullopt);
    ASSERT_EQ(platform::replace_file(target, "{\"first\":1}"), "");
    const std::string bytes("{\"second\":\"caf\xC3\xA9\"}\r\n\0\n", 20);
    // The first save created the file; this one has to put new content over an existing name,
    // which a plain rename would refuse on Windows.
    ASSERT_EQ(platform::replace_file(target, bytes), "") << "replaces an existing file";
    EXPECT_EQ(platform::read_file(target), bytes) << "exactly the bytes, no text mode";
    EXPECT_EQ(platform::stat_path(target + ".tmp"), std::nullopt) << "no temporary file left";

    auto st = platform::stat_path(target);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->type, platform::kind::file);
    EXPECT_EQ(st->size, bytes.size());
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // File times on Windows count from 1601, so a missing epoch shift would be centuries off. One
    // minute of slack covers a slow machine and coarse file times.
    EXPECT_LT(std::llabs(st->modified_ms - now), 60000) << "milliseconds since 1970";

    bool ok = false;
    auto entries = listing(deep, ok);
    EXPECT_TRUE(ok);
    // Exactly one entry also means that "." and ".." are left out, on which the recursion in
    // scratch depends: it would otherwise descend into the same folder again.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "settings.json");
    EXPECT_EQ(entries[0].type, platform::kind::file);
    entries = listing(s.path, ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Zo\xC3\xAB \xF0\x9D\x84\x9E") << "the name as listed, in UTF-8";
    EXPECT_EQ(entries[0].type, platform::kind::folder);
    // The flag is true from the listing before, so this also shows that a failed open resets it.
    listing(s.path + "\\missing", ok);
    EXPECT_FALSE(ok);

    // A file in the way of the data directory is an error, not a folder.
    EXPECT_NE(platform::make_private_dirs(target), "");
    // Here the file stands in the middle of the path, where a parent folder would have to be.
    EXPECT_NE(platform::make_private_dirs(target + "\\sub"), "");
    // A folder in the target's place: the rename fails, and the save
    // leaves no temporary file behind.
    ASSERT_EQ(platform::make_private_dirs(target + ".blocked"), "");
    EXPECT_NE(platform::replace_file(target + ".blocked", "x"), "");
    EXPECT_EQ(platform::read_file(target), bytes);
    std::set<std::string> names;
    // Collected into a set, so the check doesn't depend on the order in which the system lists
    // names. A temporary file left by the failed save would appear as a third name.
    for (const auto& e : listing(deep, ok)) names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::string>{"settings.json", "settings.json.blocked"}));
}

TEST(WindowsPlatform, ReaderSharesTheFileAndDescribesWhatItOpened) {
    scratch s;
    const std::string file = s.path + "\\Char_Server-Inventory.txt";
    ASSERT_EQ(platform::replace_file(file, "Location\tName\r\n"), "");
    // Stays open while the second handle is requested below. Windows grants write access only if
    // the handles already open share writing, so the order of the two opens is the point of the
    // test.
    platform::reader r(file);
    ASSERT_TRUE(r.is_open());
    // The game may rewrite its export while the server reads it.
    HANDLE w = CreateFileW(widen(file).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(w, INVALID_HANDLE_VALUE);
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
    auto st = r.stat();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->type, platform::kind::file);
    // "Location", a tab, "Name" and the line ending: 8 + 1 + 4 + 2 bytes.
    EXPECT_EQ(st->size, 15u);
    // Reads go on from where the last one stopped. Asking for more than is left returns the rest,
    // here 6 bytes of 100, and at the end of the file the result is empty.
    EXPECT_EQ(r.read(9), "Location\t");
    EXPECT_EQ(r.read(100), "Name\r\n");
    EXPECT_EQ(r.read(100), "");

    EXPECT_FALSE(platform::reader(s.path + "\\gone.txt").is_open());
    platform::reader folder(s.path);
    // Whether a folder opens as a reader is left open; what counts is that stat then reports a
    // folder, so that a caller can turn it down. The read_file check below holds in both cases.
    if (folder.is_open()) EXPECT_EQ(folder.stat()->type, platform::kind::folder);
    EXPECT_EQ(platform::read_file(s.path), std::nullopt) << "a folder is no file";
}

TEST(WindowsPlatform, LinksAndJunctionsAreNeitherFoldersNorFiles) {
    scratch s;
    const std::string real = s.path + "\\real";
    ASSERT_EQ(platform::make_private_dirs(real), "");
    ASSERT_EQ(platform::replace_file(real + "\\a-inventory.txt", "x"), "");
    const std::string link = s.path + "\\link";
    // The second flag lets an ordinary account create the link where developer mode is on. Without
    // that right the call fails, and the test is skipped, not failed.
    if (!CreateSymbolicLinkW(widen(link).c_str(), widen(real).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY |
                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "this system cannot make symbolic links here (error " << GetLastError()
                     << ")";
    // Wine 8 answers success and makes nothing (and shows a Unix symbolic
    // link as what it points to), so there is nothing to test there.
    if (GetFileAttributesW(widen(link).c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "symbolic links are not supported by this system";
    EXPECT_FALSE(platform::folder::open(link)) << "a link is no folder to open";
    EXPECT_TRUE(platform::folder::open(real));
    // The kind describes the link itself, although its target is a real folder. Code that walks a
    // tree by kind::folder therefore doesn't leave it through a link.
    EXPECT_EQ(platform::stat_path(link)->type, platform::kind::link);
    bool ok = false;
    // Name and kind are compared as pairs in a set: the order of listing doesn't matter, but a
    // missing, extra or wrongly classified entry does.
    std::set<std::pair<std::string, platform::kind>> seen;
    for (const auto& e : listing(s.path, ok)) seen.insert({e.name, e.type});
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen, (std::set<std::pair<std::string, platform::kind>>{
                        {"link", platform::kind::link}, {"real", platform::kind::folder}}));
    auto top = platform::folder::open(s.path);
    ASSERT_TRUE(top);
    // The same rule has to hold when the link is reached from an open parent: about describes the
    // link, and child refuses to enter it, while the real folder beside it opens.
    EXPECT_EQ(top->about("link")->type, platform::kind::link);
    EXPECT_FALSE(top->child("link")) << "nor entered from its folder";
    EXPECT_TRUE(top->child("real"));
}

// Fixes every variable that feeds the table, so the expected roots don't depend on the machine.
// The values cover a normal one, an empty one, an unset one and one that already ends in a
// backslash.
TEST(WindowsPlatform, SearchRootsAreTheTable) {
    scoped_env u(L"USERPROFILE", L"C:\\Users\\Zo\x00EB");
    scoped_env p(L"ProgramFiles", L"C:\\Program Files");
    scoped_env x(L"ProgramFiles(x86)", L"");  // empty: no roots
    scoped_env pub(L"PUBLIC", nullptr);         // unset: no roots
    scoped_env l(L"LOCALAPPDATA", L"D:\\Local\\");
    const auto got = roots();
    // Two for the working directory and the program's folder, six under the user profile, five
    // each under ProgramFiles and LOCALAPPDATA, and four for each of the 24 drives from C: to Z:.
    // The order is checked as well, so a new root in the table changes both this sum and the
    // indexes below.
    ASSERT_EQ(got.size(), 2u + 6 + 10 + 96);
    const std::string exe = *platform::executable_path();
    EXPECT_EQ(got[0], *platform::working_dir());
    // The program's own folder: its path cut before the last backslash.
    EXPECT_EQ(got[1], exe.substr(0, exe.rfind('\\')));
    const std::string home = "C:\\Users\\Zo\xC3\xAB\\";
    // Entries 2 to 17 are the ones built from variables. The value "D:\Local\" ends in a
    // backslash, yet its roots must come out with a single one.
    const std::vector<std::string> named(got.begin() + 2, got.begin() + 18);
    EXPECT_EQ(named, (std::vector<std::string>{
                         home + "Games", home + "Documents\\EverQuest Legends",
                         home + "AppData\\Local\\Daybreak Game Company",
                         home + "AppData\\Local\\Game Jawn",
                         home + "AppData\\Local\\EverQuest Legends",
                         home + "AppData\\Local\\Steam",
                         "C:\\Program Files\\EverQuest Legends",
                         "C:\\Program Files\\Daybreak Game Company",
                         "C:\\Program Files\\Game Jawn",
                         "C:\\Program Files\\Steam\\steamapps\\common",
                         "C:\\Program Files\\Games",
                         "D:\\Local\\EverQuest Legends",
                         "D:\\Local\\Daybreak Game Company",
                         "D:\\Local\\Game Jawn",
                         "D:\\Local\\Steam\\steamapps\\common",
                         "D:\\Local\\Games",
                     }));
    // The drive roots start at 2 + 16 = 18 and take four places for each letter, so C: has 18 to
    // 21, D: starts at 22, and Z: starts at 18 + 23 * 4 = 110 and ends the list at 113.
    EXPECT_EQ(got[18], "C:\\Games");
    EXPECT_EQ(got[21], "C:\\Daybreak Game Company");
    EXPECT_EQ(got[22], "D:\\Games");
    EXPECT_EQ(got.back(), "Z:\\Daybreak Game Company");
    EXPECT_EQ(got[got.size() - 2], "Z:\\SteamLibrary\\steamapps\\common");
}

TEST(WindowsPlatform, AFolderOpensPlainFilesOnlyAndByOneName) {
    scratch s;
    const std::string file = s.path + "\\A_S-Inventory.txt";
    ASSERT_EQ(platform::replace_file(file, "abc"), "");
    ASSERT_EQ(platform::make_private_dirs(s.path + "\\sub"), "");
    ASSERT_EQ(platform::replace_file(s.path + "\\sub\\B_S-Inventory.txt", "def"), "");
    auto top = platform::folder::open(s.path);
    ASSERT_TRUE(top);
    platform::reader r = top->open_file("A_S-Inventory.txt");
    ASSERT_TRUE(r.is_open());
    EXPECT_EQ(r.stat()->type, platform::kind::file);
    EXPECT_EQ(r.read(10), "abc");
    // The game may rewrite its export while the server reads it.
    HANDLE w = CreateFileW(widen(file).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    // Holds only if open_file shares writing too; r is still open at this point.
    EXPECT_NE(w, INVALID_HANDLE_VALUE);
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
    EXPECT_FALSE(top->open_file("gone.txt").is_open());
    EXPECT_EQ(top->about("A_S-Inventory.txt")->size, 3u);
    // The id found by name and the id of the open handle must agree. By comparing them a caller
    // can tell whether the file it opened is the one it looked at before.
    EXPECT_EQ(top->about("A_S-Inventory.txt")->file_id, r.stat()->file_id);
    auto sub = top->child("sub");
    ASSERT_TRUE(sub);
    // The nested file is reached one step at a time, through child and then open_file. The same
    // file given as a path in one string is refused below, with either kind of slash.
    EXPECT_EQ(sub->open_file("B_S-Inventory.txt").read(10), "def");
    // One name, never a path or a file's stream.
    for (const char* name : {"sub\\B_S-Inventory.txt", "sub/B_S-Inventory.txt", "..", ".",
                             "A_S-Inventory.txt:$DATA", ""})
        EXPECT_FALSE(top->open_file(name).is_open()) << name;
    EXPECT_FALSE(top->child("..")) << "never up";
    EXPECT_FALSE(top->child("A_S-Inventory.txt")) << "a file is no folder";

    const std::string link = s.path + "\\L_S-Inventory.txt";
    // Kept at the end of the test, so that a system without symbolic links skips just this part
    // and the checks above have already run.
    if (!CreateSymbolicLinkW(widen(link).c_str(), widen(file).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        GetFileAttributesW(widen(link).c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "symbolic links are not supported here";
    // Shows that the link works, so the refusal on the next line comes from open_file and not from
    // a broken link.
    EXPECT_TRUE(platform::reader(link).is_open()) << "the plain reader follows it";
    EXPECT_FALSE(top->open_file("L_S-Inventory.txt").is_open());
}

TEST(WindowsPlatform, ReplaceNeverWritesThroughALeftoverTemporaryLink) {
    scratch s;
    const std::string target = s.path + "\\settings.json";
    const std::string victim = s.path + "\\victim.txt";
    ASSERT_EQ(platform::replace_file(victim, "untouched"), "");
    // A leftover temporary file of an interrupted save is simply replaced.
    ASSERT_EQ(platform::replace_file(target + ".tmp.x", ""), "");
    // Puts a leftover at the very name the next save wants for its temporary file. The save must
    // neither fail on it nor keep any of its content.
    ASSERT_TRUE(MoveFileW(widen(target + ".tmp.x").c_str(), widen(target + ".tmp").c_str()));
    ASSERT_EQ(platform::replace_file(target, "{\"a\":1}"), "");
    EXPECT_EQ(platform::read_file(target), std::optional<std::string>("{\"a\":1}"));

    // The name is free again only because the save above renamed its temporary file away; creating
    // a link over an existing file would fail.
    if (!CreateSymbolicLinkW(widen(target + ".tmp").c_str(), widen(victim).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        GetFileAttributesW(widen(target + ".tmp").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "symbolic links are not supported by this system";
    ASSERT_EQ(platform::replace_file(target, "{\"b\":2}"), "");
    EXPECT_EQ(platform::read_file(target), std::optional<std::string>("{\"b\":2}"));
    // Had the save opened the leftover and written through it, the new settings would have landed
    // here. The victim keeps its text only if the link itself was replaced.
    EXPECT_EQ(platform::read_file(victim), std::optional<std::string>("untouched"));
}

TEST(WindowsPlatform, RandomBytesDiffer) {
    // Both buffers start zeroed, so a call that reports success without filling anything is caught
    // by the comparison with 32 zero bytes. Two honest results match with a chance of 1 in 2^256.
    unsigned char a[32] = {}, b[32] = {};
    ASSERT_TRUE(platform::random_bytes(a, sizeof a));
    ASSERT_TRUE(platform::random_bytes(b, sizeof b));
    EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
    EXPECT_NE(std::string(a, a + 32), std::string(32, '\0'));
}

TEST(WindowsPlatform, TheExecutableIsAGuiProgramCarryingTheIcon) {
    const std::string exe = native(RANKWISE_EXE);
    const std::string image = slurp(exe);
    // slurp gives an empty string for a missing file, so this stops the test before the header is
    // read from memory that isn't there.
    ASSERT_GT(image.size(), 0x200u) << exe;
    // The PE header: the subsystem field of the optional header.
    std::uint32_t pe = 0;
    // The four bytes at 0x3C of the DOS header hold the offset of the PE signature, which is
    // checked next before anything is read relative to it.
    std::memcpy(&pe, image.data() + 0x3C, 4);
    ASSERT_EQ(image.substr(pe, 4), std::string("PE\0\0", 4));
    std::uint16_t subsystem = 0;
    // 4 bytes of signature and 20 of file header come before the optional header, hence 24. The
    // subsystem lies 68 bytes into that, in 32-bit and 64-bit images alike.
    std::memcpy(&subsystem, image.data() + pe + 24 + 68, 2);
    EXPECT_EQ(subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

    // Mapped as data: the resources can be read, but none of the program's code runs and its
    // imports aren't loaded.
    HMODULE m = LoadLibraryExW(widen(exe).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m, nullptr);
    std::vector<std::uintptr_t> groups;
    EnumResourceNamesW(
        m, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) -> BOOL {
            // For a resource with a numeric id the name "pointer" is that number itself, so it can
            // be stored as an integer and cast back later. Returning TRUE keeps the enumeration
            // going, so a second group would be counted.
            reinterpret_cast<std::vector<std::uintptr_t>*>(out)->push_back(
                reinterpret_cast<std::uintptr_t>(name));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&groups));
    ASSERT_EQ(groups.size(), 1u) << "one icon group";
    // Copies a resource out of the mapped module. A missing one gives an empty string, which makes
    // the comparisons below fail with a message instead of reading through a null pointer.
    auto load = [m](LPCWSTR name, LPCWSTR type) {
        HRSRC r = FindResourceW(m, name, type);
        if (r == nullptr) return std::string();
        const char* p = static_cast<const char*>(LockResource(LoadResource(m, r)));
        return std::string(p, SizeofResource(m, r));
    };
    const std::string group = load(reinterpret_cast<LPCWSTR>(groups[0]), MAKEINTRESOURCEW(14));
    const std::string ico = slurp(native(RANKWISE_ICO));
    ASSERT_GE(ico.size(), 6u);
    // Little-endian reads from bytes. The casts to unsigned char matter where char is signed: 0x80
    // would otherwise turn negative and fill the upper bits. The bytes 00 01 give 256.
    auto u16 = [](const std::string& s, std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(s[at]) |
                                     static_cast<unsigned char>(s[at + 1]) << 8);
    };
    auto u32 = [&](const std::string& s, std::size_t at) {
        return u16(s, at) | u16(s, at + 2) << 16;
    };
    const unsigned count = u16(ico, 4);
    ASSERT_EQ(count, 6u);
    // Both formats begin with 6 bytes that end in the image count. The entries then differ in
    // size, 14 bytes in the resource and 16 in the .ico file, so six images make a group of 90
    // bytes.
    ASSERT_EQ(group.size(), 6u + 14u * count);
    ASSERT_EQ(u16(group, 4), count);
    std::set<unsigned> sizes;
    for (unsigned i = 0; i < count; ++i) {
        // The first 12 bytes of an entry are the same in both formats. After them the resource has
        // a 2-byte icon id and the file a 4-byte offset. For image 2 the entries start at 6 + 28 =
        // 34 and 6 + 32 = 38.
        const std::size_t g = 6 + 14 * i, f = 6 + 16 * i;
        // Same width, height and colour fields, and the very same image.
        EXPECT_EQ(group.substr(g, 12), ico.substr(f, 12)) << "image " << i;
        const unsigned id = u16(group, g + 12);
        const std::string pixels = load(MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3) /* RT_ICON */);
        // The file entry holds the image's length at byte 8 and its offset at byte 12; the
        // resource is found by the id instead.
        EXPECT_EQ(pixels, ico.substr(u32(ico, f + 12), u32(ico, f + 8))) << "image " << i;
        // The width is a single byte, which can't hold 256, so the format writes 0 for it.
        sizes.insert(static_cast<unsigned char>(ico[f]) == 0 ? 256 : static_cast<unsigned char>(ico[f]));
    }
    EXPECT_EQ(sizes, (std::set<unsigned>{16, 32, 48, 64, 128, 256}));
    FreeLibrary(m);
}

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// A loopback HTTP server that serves a fixed list of answers, one per
// connection, and records each request that arrived whole.
class fake_server {
public:
    // An answer: the raw reply, or "" to read the request and never answer.
    // With `hold`, the status line and headers go first and the body only
    // that much later.
    explicit fake_server(std::vector<std::function<std::string(int port)>> answers,
                         std::chrono::milliseconds hold = std::chrono::milliseconds(0))
        : acceptor_(ctx_, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0)),
          answers_(std::move(answers)),
          hold_(hold) {
        // Port 0 let the system pick a free port, and the real number is read back here. The
        // acceptor is already listening, so a client may connect before the thread reaches its
        // first accept.
        port = acceptor_.local_endpoint().port();
        // Started in the constructor's body and not in the initializer list, because serve uses
        // members declared after thread_, which must exist before it runs.
        thread_ = std::thread([this] { serve(); });
    }
    ~fake_server() {
        // Set before the sockets are closed: the two waiting loops look at it every 20 ms, and an
        // accept that returns late leaves by the same flag. The join comes last, since the thread
        // uses the members until it ends.
        stop_ = true;
        boost::system::error_code ec;
        acceptor_.close(ec);
        for (auto& s : open_) s->close(ec);
        thread_.join();
    }
    int port = 0;

    std::vector<std::string> requests() {
        // Returns a copy made under the lock, so a test can go through it while the server thread
        // adds another request.
        std::lock_guard<std::mutex> lock(mu_);
        return requests_;
    }

private:
    void serve() {
        // One connection takes one answer, in list order, and then the next connection is awaited.
        // A second request sent over a kept-alive connection would never be read.
        for (auto& answer : answers_) {
            auto sock = std::make_shared<tcp::socket>(ctx_);
            boost::system::error_code ec;
            acceptor_.accept(*sock, ec);
            if (ec || stop_) return;
            // The list holds a share of the socket. Without it the connection would close at the
            // end of this pass, and a test of a silent or unfinished answer would see a disconnect
            // instead.
            open_.push_back(sock);
            net::streambuf buf;
            // read_until may fetch more than it was asked for; n counts just the bytes up to and
            // including the blank line. What lies beyond is the start of the body and stays in buf
            // after the consume. A client that leaves before this point ends the thread with
            // nothing recorded.
            std::size_t n = net::read_until(*sock, buf, "\r\n\r\n", ec);
            if (ec) return;
            std::string head(net::buffers_begin(buf.data()), net::buffers_begin(buf.data()) + n);
            buf.consume(n);
            std::size_t length = 0;
            std::string lower = head;
            // Header names are not case-sensitive, so the search runs on a lowered copy while the
            // request is recorded as it came.
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (auto at = lower.find("content-length:"); at != std::string::npos)
                length = std::stoul(lower.substr(at + 15));
            // Asks only for what is still missing, as part of the body or all of it may have come
            // with the headers. Waiting for the full length again would block.
            if (buf.size() < length) net::read(*sock, buf, net::transfer_at_least(length - buf.size()), ec);
            if (ec) return;
            std::string body(net::buffers_begin(buf.data()), net::buffers_end(buf.data()));
            {
                std::lock_guard<std::mutex> lock(mu_);
                // Recorded before the answer goes out, so once post_json has returned with a
                // status, the request that earned it is in the list.
                requests_.push_back(head + body);
            }
            std::string reply = answer(port);
            // Without a hold the blank line isn't looked for, and the reply goes out in one piece
            // below.
            std::size_t blank = hold_.count() > 0 ? reply.find("\r\n\r\n") : std::string::npos;
            if (blank != std::string::npos) {
                net::write(*sock, net::buffer(reply.substr(0, blank + 4)), ec);
                auto until = std::chrono::steady_clock::now() + hold_;
                // Sleeps in short steps so that the destructor doesn't have to wait out the whole
                // hold, which is ten seconds in one test.
                while (!stop_ && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                reply.erase(0, blank + 4);
            }
            if (!reply.empty()) net::write(*sock, net::buffer(reply), ec);
        }
        // Keep the last connections open until the test ends.
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    net::io_context ctx_;
    tcp::acceptor acceptor_;
    std::vector<std::function<std::string(int)>> answers_;
    std::chrono::milliseconds hold_;
    std::vector<std::shared_ptr<tcp::socket>> open_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<std::string> requests_;
};

std::string fixed(const char* s) { return s; }

}  // namespace

TEST(WindowsPlatform, PostJsonSendsOnePostAndFollowsRedirects) {
    using namespace std::chrono_literals;
    fake_server srv({
        [](int port) {
            return "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:" +
                   std::to_string(port) + "/next\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        },
        [](int) { return fixed("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"); },
    });
    // The accented letter takes two bytes, so the body is 19 bytes for 18 characters. The server
    // reads as many bytes as Content-Length says, so a length counted in characters would cut the
    // last one off.
    const std::string body = "{\"content\":\"caf\xC3\xA9\"}";
    auto r = platform::post_json("http://127.0.0.1:" + std::to_string(srv.port) + "/api/webhooks/1/t?wait=1",
                                 body, 10s, 4096);
    EXPECT_TRUE(r.reached);
    EXPECT_EQ(r.status, 204);
    const auto requests = srv.requests();
    ASSERT_EQ(requests.size(), 2u);
    // A 307 keeps the method and the body, so the second request must carry the same JSON and
    // content type as the first.
    for (const auto& req : requests) {
        EXPECT_EQ(req.substr(req.size() - body.size()), body) << req;
        EXPECT_NE(req.find("Content-Type: application/json\r\n"), std::string::npos) << req;
    }
    // rfind with position 0 can match only at the start, so this compares the whole request line,
    // query string included.
    EXPECT_EQ(requests[0].rfind("POST /api/webhooks/1/t?wait=1 HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[1].rfind("POST /next HTTP/1.1\r\n", 0), 0u);
}

TEST(WindowsPlatform, PostJsonFollowsRedirectsAsLibcurlDoes) {
    using namespace std::chrono_literals;
    // After a 303 the new address is asked with GET and no body; a relative
    // Location is resolved against the address that sent it; an eleventh
    // redirect is not followed, and the post reached nothing.
    fake_server srv({
        [](int) { return fixed("HTTP/1.1 303 See Other\r\nLocation: next?x=1\r\nContent-Length: 0\r\n\r\n"); },
        [](int) { return fixed("HTTP/1.1 204 No Content\r\n\r\n"); },
    });
    auto r = platform::post_json("http://127.0.0.1:" + std::to_string(srv.port) + "/dir/hook", "{}", 10s, 4096);
    EXPECT_TRUE(r.reached);
    EXPECT_EQ(r.status, 204);
    const auto requests = srv.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The relative address replaces the last part of the path: "next?x=1" against "/dir/hook"
    // gives "/dir/next?x=1".
    EXPECT_EQ(requests[1].rfind("GET /dir/next?x=1 HTTP/1.1\r\n", 0), 0u) << requests[1];
    EXPECT_EQ(requests[1].find("Content-Type"), std::string::npos) << requests[1];

    std::vector<std::function<std::string(int)>> loop(11, [](int) {
        return fixed("HTTP/1.1 307 Temporary Redirect\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n");
    });
    fake_server endless(loop);
    r = platform::post_json("http://127.0.0.1:" + std::to_string(endless.port) + "/", "{}", 10s, 4096);
    EXPECT_FALSE(r.reached);
    // The post itself and ten followed redirects make eleven requests; the eleventh answer holds
    // the redirect that is not followed.
    EXPECT_EQ(endless.requests().size(), 11u);
}

TEST(WindowsPlatform, PostJsonGivesUpAtTheOverallTimeOut) {
    using namespace std::chrono_literals;
    // An answer that never comes, and one whose body never ends: the first
    // is a failure once the time-out passes, the second a reply as soon as
    // the status and `drain` bytes are in.
    fake_server silent({[](int) { return std::string(); }});
    auto t0 = std::chrono::steady_clock::now();
    auto r = platform::post_json("http://127.0.0.1:" + std::to_string(silent.port) + "/", "{}",
                                 1500ms, 4096);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(r.reached);
    // A little under the 1500 ms asked for, to allow for timer granularity. An earlier return
    // would mean that the connection failed for another reason than the time-out.
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 6s);

    fake_server endless({[](int) {
        return "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" + std::string(65536, 'x');
    }});
    t0 = std::chrono::steady_clock::now();
    // The server promises 100 million bytes, sends 65536 and then keeps the connection open. That
    // is well over the limit of 4096, so the call can finish without waiting for the 20 s
    // time-out.
    r = platform::post_json("http://127.0.0.1:" + std::to_string(endless.port) + "/", "{}", 20s,
                            4096);
    EXPECT_TRUE(r.reached);
    EXPECT_EQ(r.status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s) << "stops reading after the drain limit";
}

namespace {

// Until when a post that has connected is held up (a steady-clock count).
std::atomic<std::chrono::steady_clock::rep> stall_until{0};

void stall_once_connected(unsigned long status) {
    using steady = std::chrono::steady_clock;
    // Runs on each progress report but holds up just the one for a finished connection, before the
    // request is sent. A time already past, such as the initial 0, makes the sleep return at once.
    if (status == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER)
        std::this_thread::sleep_until(steady::time_point(steady::duration(stall_until.load())));
}

}  // namespace

TEST(WindowsPlatform, PostJsonSendsNothingOnceItHasGivenUp) {
    using namespace std::chrono_literals;
    using steady = std::chrono::steady_clock;
    // A post held up after connecting until past its deadline, as a slow
    // TLS handshake or proxy would hold it. Once post_json has said that it
    // failed, the request must not go out after all: a retry would post the
    // message twice.
    fake_server srv({[](int) { return fixed("HTTP/1.1 204 No Content\r\n\r\n"); }});
    const auto t0 = steady::now();
    // Set before the hook is installed, so the callback can't read the old value. The call gives
    // up at about 1000 ms, the hold-up ends at 2500 ms, and the server's record is judged at 4000
    // ms.
    stall_until = (t0 + 2500ms).time_since_epoch().count();
    platform::testing::post_progress = stall_once_connected;
    auto r = platform::post_json("http://127.0.0.1:" + std::to_string(srv.port) + "/", "{}",
                                 1000ms, 4096);
    const auto returned = steady::now();
    std::this_thread::sleep_until(t0 + 4000ms);  // long after the hold-up
    // The hook is shared by the whole process, so it is taken out before the checks, and later
    // tests post without the delay.
    platform::testing::post_progress = nullptr;
    EXPECT_FALSE(r.reached);
    // Halfway between the deadline and the end of the hold-up: a call that waited for its stalled
    // connection would return after 2500 ms at the earliest.
    EXPECT_LT(returned - t0, 2000ms) << "waited for the held-up phase";
    EXPECT_TRUE(srv.requests().empty()) << "the message went out after post_json gave up";
}

TEST(WindowsPlatform, PostJsonReturnsOnceTheStatusIsKnown) {
    using namespace std::chrono_literals;
    // The caller may hold a lock across the call: it must not wait for a
    // body that is slow to come, only for the status.
    fake_server slow({[](int) {
                         return "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" +
                                std::string(10, 'x');
                     }},
                     10s);
    auto t0 = std::chrono::steady_clock::now();
    auto r = platform::post_json("http://127.0.0.1:" + std::to_string(slow.port) + "/", "{}", 20s,
                                 4096);
    EXPECT_TRUE(r.reached);
    EXPECT_EQ(r.status, 200);
    // The body is held back for 10 s and the time-out is 20 s, so an answer within 5 s can only
    // mean that the status alone was enough.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << "waited for the held-back body";
}

TEST(WindowsPlatform, PostJsonFailsWithoutAServer) {
    using namespace std::chrono_literals;
    int closed_port = 0;
    {
        net::io_context ctx;
        tcp::acceptor a(ctx, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0));
        // The port was free a moment ago, and its listener closes at the end of this block, so a
        // connection to it is refused.
        closed_port = a.local_endpoint().port();
    }
    for (const std::string url : {std::string(""), std::string("not a url"),
                                  std::string("ftp://127.0.0.1/x"),
                                  "http://127.0.0.1:" + std::to_string(closed_port) + "/"}) {
        // Malformed, unsupported and unreachable addresses all end the same way, without an
        // exception: not reached, and a status of 0 that can't be taken for an HTTP answer.
        auto r = platform::post_json(url, "{}", 5s, 4096);
        EXPECT_FALSE(r.reached) << url;
        EXPECT_EQ(r.status, 0) << url;
    }
}
