// Inventory discovery: where a scan looks for exports, the walk that finds
// them, and the bounded copy that serves one.
#pragma once

#include "platform.h"
#include "state.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The search roots of one scan, in the order they are searched.
std::vector<std::string> roots();

// An open folder as a walk sees it: the system's folders in the server, a
// scripted tree in the unit tests.
class walk_folder {
public:
    virtual ~walk_folder() = default;
    // As platform::folder's members of the same names.
    virtual std::vector<platform::entry> list(bool& ok) = 0;
    virtual std::unique_ptr<walk_folder> child(const std::string& name) = 0;
    virtual std::optional<platform::info> about(const std::string& name) = 0;
    virtual std::optional<platform::info> stat() = 0;
};

// What scans walk: the roots, absolute and in order (asked for by the walk
// itself, since finding some of them reads the disk too), and how a root
// is opened (nullptr when it can't be, or is a link).
struct scan_source {
    std::function<std::vector<std::string>()> roots;
    std::function<std::unique_ptr<walk_folder>(const std::string& root)> open;
};

// roots(), made absolute, and the system's folders.
scan_source system_source();

struct scan_result {
    std::vector<fileInfo> list;            // in the order found
    std::map<std::string, located> table;  // identifier to where the file lies
};

// Scans one source, each scan answering by its deadline.
//
// A walk runs on a thread of its own, so that the scan can answer at its
// deadline with what was found so far even while the walk is blocked in a
// system call (a hung network mount, a disconnected drive); the walk is
// then left behind and ends by itself once the call returns, taking
// nothing more. While a walk left behind has not ended, a scan starts no
// other, which would most likely block in the same place: it answers at
// once with what the scan that left it behind answered. So repeated scans
// never pile up blocked threads.
class scanner {
public:
    explicit scanner(scan_source source);
    // Stops at the deadline or at `cap` records. Throws random_failure
    // when no identifier can be drawn.
    scan_result scan(std::chrono::steady_clock::time_point deadline, std::size_t cap);
    // True while a walk left behind has not ended.
    bool blocked() const;

    struct shared;

private:
    std::shared_ptr<shared> shared_;
};

enum class copy_outcome { ok, read_failed, too_long };

// Reads an open file whole into `out`, but never more than limit + 1 bytes:
// a file longer than `limit` (grown since it was tested) is `too_long`.
template <class Reader>
copy_outcome copy_bounded(Reader& in, std::uint64_t limit, std::string& out) {
    out.clear();
    for (;;) {
        const std::uint64_t room = limit + 1 - out.size();
        auto chunk = in.read(static_cast<std::size_t>(room < 65536 ? room : 65536));
        if (!chunk) return copy_outcome::read_failed;
        if (chunk->empty()) return copy_outcome::ok;
        out += *chunk;
        if (out.size() > limit) return copy_outcome::too_long;
    }
}
