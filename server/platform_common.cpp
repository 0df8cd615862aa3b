// The parts of the platform interface that are the same on every system.
#include "platform.h"

namespace platform {

std::optional<std::string> read_file(const std::string& path) {
    reader r(path);
    if (!r.is_open()) return std::nullopt;
    auto st = r.stat();
    if (!st || st->type != kind::file) return std::nullopt;
    std::string out;
    for (;;) {
        auto chunk = r.read(1 << 16);
        if (!chunk) return std::nullopt;
        if (chunk->empty()) break;
        out += *chunk;
    }
    return out;
}

}  // namespace platform
