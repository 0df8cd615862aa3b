// The parts of the platform interface that are the same on every system.
#include "platform.h"

#include <cstddef>
#include <string_view>

namespace platform {

namespace {

// Reads whole files through a reader, and makes and cleans up the temporary names that
// replace_file writes under before its rename. temporary_name and is_temporary must agree on one
// form, name, dot, 16 lowercase hex digits, ".tmp", or strays would no longer be recognised and
// removed.
constexpr std::size_t random_digits = 16;
constexpr char hex_digits[] = "0123456789abcdef";

// A name temporary_name gives, or the fixed one of an earlier version.
bool is_temporary(const std::string& name) {
    if (name == "settings.json.tmp" || name == "limits.json.tmp") return true;
    const std::string suffix = ".tmp";
    const std::size_t n = name.size();
    // The shortest match is 22 characters, as in "a.0123456789abcdef.tmp"; there digits is 2 and
    // name[1] is the dot. The length test comes first so that the subtractions cannot wrap.
    if (n < 1 + 1 + random_digits + suffix.size() ||
        name.compare(n - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::size_t digits = n - suffix.size() - random_digits;
    if (name[digits - 1] != '.') return false;
    for (std::size_t i = digits; i < digits + random_digits; ++i)
        if (std::string_view(hex_digits).find(name[i]) == std::string_view::npos) return false;
    return true;
}

}  // namespace

std::optional<std::string> read_whole(reader& r) {
    if (!r.is_open()) return std::nullopt;
    auto st = r.stat();
    if (!st || st->type != kind::file) return std::nullopt;
    std::string out;
    for (;;) {
        auto chunk = r.read(1 << 16);
        // A failure midway drops what was read, so callers never take a partial file for a whole
        // one.
        if (!chunk) return std::nullopt;
        if (chunk->empty()) break;
        out += *chunk;
    }
    return out;
}

std::optional<std::string> read_file(const std::string& path) {
    reader r(path);
    return read_whole(r);
}

std::string temporary_name(const std::string& name) {
    unsigned char bytes[random_digits / 2];
    if (!random_bytes(bytes, sizeof bytes)) return "";
    std::string out = name + ".";
    for (unsigned char b : bytes) {
        // High half first: 0x3f gives "3f".
        out += hex_digits[b >> 4];
        out += hex_digits[b & 15];
    }
    return out + ".tmp";
}

void remove_stray_temporaries(const std::string& path, std::int64_t before_ms) {
    auto dir = folder::open(path);
    if (!dir) return;
    bool ok = false;
    for (const entry& e : dir->list(ok)) {
        if (!is_temporary(e.name)) continue;
        auto about = dir->about(e.name);
        // A file modified at before_ms or later stays, as its writer may still be about to rename
        // it.
        if (about && about->type != kind::folder && about->modified_ms < before_ms) dir->remove(e.name);
    }
}

}  // namespace platform
