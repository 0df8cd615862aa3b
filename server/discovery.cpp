// Inventory discovery: the search roots, the walk that finds exports under
// them, and serving one discovered export by its identifier.
#include "discovery.h"

#include "constants.h"
#include "random.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace {

using platform::kind;
using clock_type = std::chrono::steady_clock;

constexpr std::string_view export_suffix = "-inventory.txt";

// Only ASCII letters change: the name test compares with an ASCII suffix.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool export_name(std::string_view name) {
    return name.size() >= export_suffix.size() &&
           lower(name.substr(name.size() - export_suffix.size())) == export_suffix;
}

bool skipped_folder(std::string_view name) { return name == ".git" || name == "node_modules"; }

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == platform::separator) return folder + name;
    return folder + platform::separator + name;
}

std::string last_name(const std::string& path) {
    std::size_t at = path.find_last_of(platform::separator);
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The folder a file lies in; a root folder ("/", "C:\") keeps its separator.
std::string folder_of(const std::string& path) {
    std::size_t at = path.find_last_of(platform::separator);
    if (at == std::string::npos) return "";
    if (at == 0 || (at == 2 && path[1] == ':')) return path.substr(0, at + 1);
    return path.substr(0, at);
}

// An export as a walk finds it, before it is given an identifier.
struct found_file {
    located where;
    std::string name;
    std::int64_t modified_ms;
    std::string folder;
};

// One walk's findings, shared by its thread and the scan waiting for it.
struct walk_job {
    std::vector<found_file> found;
    bool finished = false;  // the walk has ended
    bool left = false;      // the scan answered without it: it takes nothing more
    std::exception_ptr error;
};

}  // namespace

struct scanner::shared {
    explicit shared(scan_source s) : source(std::move(s)) {}
    const scan_source source;
    // Guards every walk_job of this scanner and the two members below.
    std::mutex mu;
    std::condition_variable ended;
    int left = 0;                          // walks left behind that have not ended
    std::vector<found_file> left_answer;  // what the scan that left the latest one answered
};

namespace {

// One walk over all the roots of a source.
//
// Each root is walked depth-first, pre-order, the entries of a folder in
// ascending byte order of their names, so the records come out in one
// fixed order and the first root that reaches a file names it. Invariant:
// a path is visited only when every folder between it and its root was
// entered, and a folder is entered only through its parent's open handle,
// by its one name, when it is a real folder at that moment: never a
// symbolic link or a junction, even one swapped in after the listing. So
// the walk stays inside the root's own tree and cannot loop. Pruning
// loses nothing that may be recorded: below folder_depth names, inside
// ".git" or "node_modules", behind a link, and in a root that is the very
// folder of an earlier one, nothing new is to be found by definition. A
// file reached twice (a bind mount, a root inside another) is recorded
// once, by its identity on its volume. File information is asked for only
// for entries whose name already passes the export test, and the deadline
// and the cap are tested at every path, so a walk stops within one
// system call of either.
class walker {
public:
    walker(scanner::shared& s, walk_job& job, clock_type::time_point deadline, std::size_t cap)
        : s_(s), job_(job), deadline_(deadline), cap_(cap) {}

    void run() {
        for (const auto& r : s_.source.roots()) {
            if (over()) return;
            if (!root(r)) return;
        }
    }

private:
    bool over() const { return count_ >= cap_ || clock_type::now() > deadline_; }

    // False once the walk has to stop.
    bool root(const std::string& path) {
        if (skipped_folder(last_name(path))) return true;
        auto f = s_.source.open(path);
        if (!f) return true;  // missing, unreadable or a link: nothing to report
        if (auto st = f->stat(); st && (st->volume || st->file_id))
            if (!walked_.insert({st->volume, st->file_id}).second) return true;
        root_ = path;
        names_.clear();
        return enter(*f, path, 0);
    }

    // Visits the entries of an entered folder `depth` names below its root.
    bool enter(walk_folder& f, const std::string& path, int depth) {
        bool ok = false;
        // A listing that failed part-way still offers what it listed.
        auto entries = f.list(ok);
        std::sort(entries.begin(), entries.end(),
                  [](const platform::entry& a, const platform::entry& b) { return a.name < b.name; });
        for (const auto& e : entries) {
            if (over()) return false;
            if (e.type == kind::folder) {
                if (depth + 1 > constants::folder_depth || skipped_folder(e.name)) continue;
                auto c = f.child(e.name);
                if (!c) continue;  // gone, or no longer a real folder
                names_.push_back(e.name);
                const bool go_on = enter(*c, join(path, e.name), depth + 1);
                names_.pop_back();
                if (!go_on) return false;
            } else if (e.type != kind::link && export_name(e.name)) {
                if (!consider(f, path, e.name)) return false;
            }
        }
        return !over();
    }

    bool consider(walk_folder& f, const std::string& folder, const std::string& name) {
        auto st = f.about(name);
        if (!st || st->type != kind::file || st->size > constants::export_limit) return true;
        // Without an identity (a system that gives none) the path decides.
        const bool known = st->volume || st->file_id;
        if (known ? !seen_.insert({st->volume, st->file_id}).second
                  : !seen_paths_.insert(lower(join(folder, name))).second)
            return true;
        found_file rec{{root_, names_}, name, st->modified_ms, folder};
        rec.where.names.push_back(name);
        {
            std::lock_guard<std::mutex> lock(s_.mu);
            if (job_.left) return false;
            job_.found.push_back(std::move(rec));
        }
        ++count_;
        return true;
    }

    scanner::shared& s_;
    walk_job& job_;
    clock_type::time_point deadline_;
    std::size_t cap_;
    std::size_t count_ = 0;
    std::set<std::pair<std::uint64_t, std::uint64_t>> walked_;  // root folders
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;    // recorded files
    std::set<std::string> seen_paths_;
    std::string root_;                // the root being walked
    std::vector<std::string> names_;  // the folders entered below it
};

scan_result with_identifiers(std::vector<found_file> found) {
    scan_result out;
    for (auto& f : found) {
        std::string id = secure::random();
        out.table.emplace(id, std::move(f.where));
        out.list.push_back({std::move(id), std::move(f.name), f.modified_ms, std::move(f.folder)});
    }
    return out;
}

class system_folder final : public walk_folder {
public:
    explicit system_folder(platform::folder f) : f_(std::move(f)) {}
    std::vector<platform::entry> list(bool& ok) override { return f_.list(ok); }
    std::unique_ptr<walk_folder> child(const std::string& name) override {
        auto c = f_.child(name);
        if (!c) return nullptr;
        return std::make_unique<system_folder>(std::move(*c));
    }
    std::optional<platform::info> about(const std::string& name) override { return f_.about(name); }
    std::optional<platform::info> stat() override { return f_.stat(); }

private:
    platform::folder f_;
};

nlohmann::ordered_json to_json(const fileInfo& f) {
    return {{"id", f.ID}, {"name", f.Name}, {"lastModified", f.LastModified}, {"folder", f.Folder}};
}

// Walks from a root down to the folder that holds a discovered file, one
// name at a time, as the scan did.
std::optional<platform::folder> open_holder(const located& where) {
    auto f = platform::folder::open(where.root);
    for (std::size_t i = 0; f && i + 1 < where.names.size(); ++i) f = f->child(where.names[i]);
    return f;
}

}  // namespace

std::vector<std::string> roots() {
    std::vector<std::string> out;
    out.push_back(platform::working_dir().value_or(""));
    out.push_back(folder_of(platform::executable_path().value_or("")));
    for (auto& folder : platform::install_folders()) out.push_back(std::move(folder));
    return out;
}

scan_source system_source() {
    scan_source s;
    s.roots = [] {
        std::vector<std::string> out;
        for (const auto& r : roots())
            if (auto path = platform::absolute(r)) out.push_back(std::move(*path));
        return out;
    };
    s.open = [](const std::string& path) -> std::unique_ptr<walk_folder> {
        auto f = platform::folder::open(path);
        if (!f) return nullptr;
        return std::make_unique<system_folder>(std::move(*f));
    };
    return s;
}

scanner::scanner(scan_source source) : shared_(std::make_shared<shared>(std::move(source))) {}

bool scanner::blocked() const {
    std::lock_guard<std::mutex> lock(shared_->mu);
    return shared_->left > 0;
}

scan_result scanner::scan(clock_type::time_point deadline, std::size_t cap) {
    const std::shared_ptr<shared> s = shared_;
    {
        std::unique_lock<std::mutex> lock(s->mu);
        if (s->left > 0) {
            std::vector<found_file> again = s->left_answer;
            lock.unlock();
            return with_identifiers(std::move(again));
        }
    }
    auto job = std::make_shared<walk_job>();
    auto walk = [s, job, deadline, cap] {
        std::exception_ptr error;
        try {
            walker(*s, *job, deadline, cap).run();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(s->mu);
        job->error = error;
        job->finished = true;
        if (job->left) --s->left;
        s->ended.notify_all();
    };
    try {
        std::thread(walk).detach();
    } catch (const std::system_error&) {
        walk();  // no thread to be had: walk here, without the guard
    }

    std::unique_lock<std::mutex> lock(s->mu);
    s->ended.wait_until(lock, deadline, [&] { return job->finished; });
    if (!job->finished) {
        job->left = true;
        ++s->left;
        s->left_answer = job->found;
    } else if (job->error) {
        std::rethrow_exception(job->error);
    }
    // A walk left behind never touches `found` again.
    std::vector<found_file> found = std::move(job->found);
    lock.unlock();
    return with_identifiers(std::move(found));
}

std::vector<fileInfo> state::discover() {
    // Never destroyed: a walk left behind may still use it at exit.
    static scanner& disk = *new scanner(system_source());
    scan_result found = disk.scan(clock_type::now() + constants::scan_deadline,
                                  constants::max_records);
    {
        std::lock_guard<std::mutex> lock(mu);
        files = std::move(found.table);
    }
    return std::move(found.list);
}

void state::inventories(reply& w, const request&) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& f : discover()) list.push_back(to_json(f));
    j(w, 200, nlohmann::ordered_json{{"files", std::move(list)}});
}

void state::inventory(reply& w, const request& r) {
    located where;
    {
        std::lock_guard<std::mutex> lock(mu);
        auto it = files.find(r.param("id"));
        if (it != files.end()) where = it->second;
    }
    if (where.names.empty()) return fail(w, 404, "Choose a discovered inventory file");

    // The file is tested again as it is now, reached again from its root
    // one name at a time: a folder on the way that is no longer a real
    // folder (swapped for a link, say) is as if the file had moved, and the
    // file itself may have become a link, a pipe or something larger.
    auto holder = open_holder(where);
    if (!holder) return fail(w, 404, "File unavailable");
    const std::string& name = where.names.back();
    auto now = holder->about(name);
    if (!now) return fail(w, 404, "File unavailable");
    if (now->type != platform::kind::file) return fail(w, 400, "Invalid inventory file");
    platform::reader in = holder->open_file(name);
    if (!in.is_open()) return fail(w, 404, "File unavailable");
    auto st = in.stat();
    if (!st || st->type != platform::kind::file || st->size > constants::export_limit)
        return fail(w, 400, "Invalid inventory file");

    // Read whole before anything is sent, so that a failed read is never
    // served as a shorter file.
    // Room for the whole file at once: grown by doubling instead, a 20 MiB
    // export would leave blocks of every size behind in the allocator.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st->size) + 1);
    switch (copy_bounded(in, constants::export_limit, bytes)) {
        case copy_outcome::read_failed: return fail(w, 404, "File unavailable");
        case copy_outcome::too_long: return fail(w, 400, "Invalid inventory file");
        case copy_outcome::ok: break;
    }
    w.status = 200;
    w.set("Content-Type", "text/plain; charset=utf-8");
    w.body = std::move(bytes);
}
