// Inventory discovery: the search roots, the walk that finds exports under
// them, and serving one discovered export by its identifier.
#include "discovery.h"

#include "constants.h"
#include "platform.h"
#include "random.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

namespace {

using platform::kind;
using clock_type = std::chrono::steady_clock;

constexpr std::string_view export_suffix = "-inventory.txt";

// Only ASCII letters change: the name test compares with an ASCII suffix,
// and paths are compared for de-duplication only.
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

// One scan's walk over all its roots.
//
// Each root is walked depth-first, pre-order, the entries of a folder in
// ascending byte order of their names, so the records come out in one
// fixed order and the first root that reaches a file names it. Invariant:
// a path is visited only when every folder between it and its root was
// entered, and a folder is entered only when the listing (or, for a root,
// an lstat-like query) reports a real folder: never a symbolic link or a
// junction, so the walk stays inside the root's own tree and cannot loop.
// Pruning loses nothing that may be recorded: below folder_depth names,
// inside ".git" or "node_modules", and behind a link nothing is to be
// found by definition. File information is asked for only for entries
// whose name already passes the export test, and the deadline and the
// cap are tested at every path, so a scan stops within one listing.
class walker {
public:
    walker(clock_type::time_point deadline, std::size_t cap) : deadline_(deadline), cap_(cap) {}

    bool over() const { return result.list.size() >= cap_ || clock_type::now() > deadline_; }

    void root(const std::string& given) {
        auto path = platform::absolute(given);
        if (!path) return;
        auto st = platform::stat_path(*path);
        if (!st) return;  // missing or unreadable: nothing to report
        const std::string name = last_name(*path);
        if (st->type == kind::folder) {
            if (!skipped_folder(name)) enter(*path, 0);
        } else if (st->type != kind::link) {
            consider(*path, name);
        }
    }

    scan_result result;

private:
    // Visits the entries of an entered folder `depth` names below its root;
    // false once the scan has to stop.
    bool enter(const std::string& path, int depth) {
        bool ok = false;
        // A listing that failed part-way still offers what it listed.
        auto entries = platform::list_dir(path, ok);
        std::sort(entries.begin(), entries.end(),
                  [](const platform::entry& a, const platform::entry& b) { return a.name < b.name; });
        for (const auto& e : entries) {
            if (over()) return false;
            if (e.type == kind::folder) {
                if (depth + 1 > constants::folder_depth || skipped_folder(e.name)) continue;
                if (!enter(join(path, e.name), depth + 1)) return false;
            } else if (e.type != kind::link && export_name(e.name)) {
                consider(join(path, e.name), e.name);
            }
        }
        return !over();
    }

    void consider(const std::string& path, const std::string& name) {
        if (!export_name(name)) return;
        std::string key = lower(path);
        if (seen_.count(key)) return;
        auto st = platform::stat_path(path);
        if (!st || st->type != kind::file || st->size > constants::export_limit) return;
        // Only the path's spelling tells files apart: one file reached under
        // two paths (a linked parent such as ~/.steam/steam) is listed twice.
        std::string token = secure::random();
        seen_.insert(std::move(key));
        result.table.emplace(token, path);
        result.list.push_back({std::move(token), name, st->modified_ms});
    }

    clock_type::time_point deadline_;
    std::size_t cap_;
    std::set<std::string> seen_;
};

nlohmann::ordered_json to_json(const fileInfo& f) {
    return {{"id", f.ID}, {"name", f.Name}, {"lastModified", f.LastModified}};
}

}  // namespace

std::vector<std::string> roots() {
    std::vector<std::string> out;
    out.push_back(platform::working_dir().value_or(""));
    out.push_back(folder_of(platform::executable_path().value_or("")));
    for (auto& folder : platform::install_folders()) out.push_back(std::move(folder));
    return out;
}

scan_result scan(const std::vector<std::string>& roots, clock_type::time_point deadline,
                 std::size_t cap) {
    walker w(deadline, cap);
    for (const auto& r : roots) {
        if (w.over()) break;
        w.root(r);
    }
    return std::move(w.result);
}

std::vector<fileInfo> state::discover() {
    scan_result found =
        scan(roots(), clock_type::now() + constants::scan_deadline, constants::max_records);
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
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mu);
        auto it = files.find(r.param("id"));
        if (it != files.end()) path = it->second;
    }
    if (path.empty()) return fail(w, 404, "Choose a discovered inventory file");

    // The file is tested again as it is now: it may have been replaced by a
    // link, a pipe or something larger since the scan.
    if (auto now = platform::stat_path(path); now && now->type == platform::kind::link)
        return fail(w, 400, "Invalid inventory file");
    platform::reader in(path, platform::no_follow);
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
