// What the black-box tests cannot reach: a read that fails part-way, a
// scan whose deadline has passed, and a walk blocked in a system call.
#include "discovery.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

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

// A scripted tree: folders by their path, files by theirs. Listing the
// folder `hang` blocks, as on a hung network mount, until released.
struct fake_tree {
    std::map<std::string, std::vector<platform::entry>> folders;
    std::map<std::string, platform::info> files;
    std::string hang;
    int root_opens = 0;

    std::mutex mu;
    std::condition_variable cv;
    bool released = false;

    void release() {
        std::lock_guard<std::mutex> lock(mu);
        released = true;
        cv.notify_all();
    }
    int opens() {
        std::lock_guard<std::mutex> lock(mu);
        return root_opens;
    }
};

class fake_folder final : public walk_folder {
public:
    fake_folder(std::shared_ptr<fake_tree> t, std::string path) : t_(std::move(t)), path_(std::move(path)) {}
    std::vector<platform::entry> list(bool& ok) override {
        if (path_ == t_->hang) {
            std::unique_lock<std::mutex> lock(t_->mu);
            t_->cv.wait(lock, [&] { return t_->released; });
        }
        ok = true;
        return t_->folders.at(path_);
    }
    std::unique_ptr<walk_folder> child(const std::string& name) override {
        const std::string p = path_ + "/" + name;
        if (!t_->folders.count(p)) return nullptr;
        return std::make_unique<fake_folder>(t_, p);
    }
    std::optional<platform::info> about(const std::string& name) override {
        auto it = t_->files.find(path_ + "/" + name);
        if (it == t_->files.end()) return std::nullopt;
        return it->second;
    }
    std::optional<platform::info> stat() override { return std::nullopt; }

private:
    std::shared_ptr<fake_tree> t_;
    std::string path_;
};

scan_source source_of(const std::shared_ptr<fake_tree>& t, std::vector<std::string> roots) {
    scan_source s;
    s.roots = [roots] { return roots; };
    s.open = [t](const std::string& root) -> std::unique_ptr<walk_folder> {
        {
            std::lock_guard<std::mutex> lock(t->mu);
            ++t->root_opens;
        }
        if (!t->folders.count(root)) return nullptr;
        return std::make_unique<fake_folder>(t, root);
    };
    return s;
}

std::vector<std::string> names_of(const scan_result& r) {
    std::vector<std::string> out;
    for (const auto& f : r.list) out.push_back(f.Name);
    return out;
}

platform::info export_info(std::uint64_t id) {
    platform::info i;
    i.type = platform::kind::file;
    i.size = 10;
    i.volume = 1;
    i.file_id = id;
    return i;
}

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
    auto t = std::make_shared<fake_tree>();
    t->folders["/r"] = {{"a-inventory.txt", platform::kind::file}};
    t->files["/r/a-inventory.txt"] = export_info(1);
    scanner s(source_of(t, {"/r"}));
    auto found = s.scan(clock_type::now() - 1s, 500);
    EXPECT_TRUE(found.list.empty());
    EXPECT_TRUE(found.table.empty());
    // The walk ends on its own; only then is root_opens final.
    for (int i = 0; i < 60000 && s.blocked(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(s.blocked());
    EXPECT_EQ(t->opens(), 0);
}

TEST(Discovery, AnswersAtTheDeadlineWhileTheWalkIsBlocked) {
    auto t = std::make_shared<fake_tree>();
    t->folders["/r"] = {{"z-inventory.txt", platform::kind::file},
                        {"hang", platform::kind::folder},
                        {"a-inventory.txt", platform::kind::file}};
    t->folders["/r/hang"] = {{"h-inventory.txt", platform::kind::file}};
    t->folders["/s"] = {{"s-inventory.txt", platform::kind::file}};
    t->files["/r/a-inventory.txt"] = export_info(1);
    t->files["/r/hang/h-inventory.txt"] = export_info(2);
    t->files["/r/z-inventory.txt"] = export_info(3);
    t->files["/s/s-inventory.txt"] = export_info(4);
    t->hang = "/r/hang";
    scanner s(source_of(t, {"/r", "/s"}));
    // Whatever happens below, the blocked walk is let go before the tree goes.
    struct releaser {
        fake_tree& t;
        ~releaser() { t.release(); }
    } let_go{*t};

    // A scan that never answered fails here, its walk let go, instead of
    // hanging the test.
    auto within = [&t](auto&& call) {
        auto f = std::async(std::launch::async, call);
        if (f.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "no answer while the walk was blocked";
            t->release();
        }
        return f.get();
    };
    const scan_result first = within([&] { return s.scan(clock_type::now() + 200ms, 500); });
    EXPECT_EQ(names_of(first), std::vector<std::string>{"a-inventory.txt"}) << "what was found before";
    ASSERT_EQ(first.table.size(), 1u);
    const located& where = first.table.begin()->second;
    EXPECT_EQ(where.root, "/r");
    EXPECT_EQ(where.names, std::vector<std::string>{"a-inventory.txt"});
    EXPECT_EQ(first.list[0].Folder, "/r");
    EXPECT_TRUE(s.blocked());

    // While that walk is still blocked, a scan answers at once, however far
    // off its own deadline, with the same files, and starts no other walk.
    const scan_result second = within([&] { return s.scan(clock_type::now() + 1h, 500); });
    EXPECT_EQ(names_of(second), names_of(first));
    EXPECT_NE(second.list[0].ID, first.list[0].ID) << "new identifiers";
    EXPECT_EQ(second.table.begin()->second.names, where.names);
    EXPECT_EQ(t->opens(), 1);

    // Once the call returns, the walk ends without taking anything more,
    // and the next scan walks everything.
    t->release();
    for (int i = 0; i < 60000 && s.blocked(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(s.blocked());
    EXPECT_EQ(t->opens(), 1) << "the walk left behind took no further root";
    const scan_result third = within([&] { return s.scan(clock_type::now() + 60s, 500); });
    EXPECT_EQ(names_of(third), (std::vector<std::string>{"a-inventory.txt", "h-inventory.txt",
                                                         "z-inventory.txt", "s-inventory.txt"}));
}

TEST(Discovery, AFileIsListedOncePerIdentity) {
    auto t = std::make_shared<fake_tree>();
    t->folders["/r"] = {{"a-inventory.txt", platform::kind::file}, {"b", platform::kind::folder}};
    t->folders["/r/b"] = {{"a-inventory.txt", platform::kind::file}, {"c-inventory.txt", platform::kind::file}};
    t->folders["/s"] = {{"c-inventory.txt", platform::kind::file}, {"d-inventory.txt", platform::kind::file}};
    t->files["/r/a-inventory.txt"] = export_info(1);
    t->files["/r/b/a-inventory.txt"] = export_info(2);  // another file of the same name
    t->files["/r/b/c-inventory.txt"] = export_info(3);
    t->files["/s/c-inventory.txt"] = export_info(3);  // the same file again
    // No identity: told apart by the path alone.
    platform::info anonymous = export_info(0);
    anonymous.volume = 0;
    t->files["/s/d-inventory.txt"] = anonymous;
    scanner s(source_of(t, {"/r", "/s", "/s"}));
    const scan_result r = s.scan(clock_type::now() + 60s, 500);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& f : r.list) got.push_back({f.Folder, f.Name});
    // Folders as the walk reached them, in the system's own form.
    const std::string r_b = std::string("/r") + platform::separator + "b";
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"/r", "a-inventory.txt"},
                       {r_b, "a-inventory.txt"},
                       {r_b, "c-inventory.txt"},
                       {"/s", "d-inventory.txt"},
                   }));
}
