// Inventory discovery: where a scan looks for exports, the walk that finds
// them, and the bounded copy that serves one.
#pragma once

#include "state.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The search roots of one scan, in the order they are searched.
std::vector<std::string> roots();

struct scan_result {
    std::vector<fileInfo> list;                // in the order found
    std::map<std::string, std::string> table;  // identifier to full path
};

// Walks the roots for exports until the deadline passes or `cap` records
// are found. Throws random_failure when no identifier can be drawn.
scan_result scan(const std::vector<std::string>& roots,
                 std::chrono::steady_clock::time_point deadline, std::size_t cap);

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
