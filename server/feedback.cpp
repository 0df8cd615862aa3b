// The feedback relay: thank-you notes and short messages passed on to the
// developer's webhook under a quota kept in memory and in limits.json.
#include "constants.h"
#include "log.h"
#include "platform.h"
#include "state.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

constexpr const char* sender = "Rankwise";
constexpr const char* thanks_text = "Thanks from Rankwise (offline app)";
constexpr const char* message_prefix = "Rankwise message (offline app):\n";

using json_sax = nlohmann::json::json_sax_t;

// True when a member name is "message" without regard to case: ASCII
// letters fold, and so do the two non-ASCII letters whose case folding is
// ASCII (U+017F long s, U+212A Kelvin sign).
bool is_message_name(const std::string& name) {
    static const std::string_view want = "message";
    std::size_t i = 0, at = 0;
    while (i < name.size()) {
        if (at == want.size()) return false;
        char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
            ++i;
        } else if (name.compare(i, 2, "\xC5\xBF") == 0) {
            c = 's';
            i += 2;
        } else if (name.compare(i, 3, "\xE2\x84\xAA") == 0) {
            c = 'k';
            i += 3;
        } else {
            ++i;
        }
        if (c != want[at++]) return false;
    }
    return at == want.size();
}

// Reads the "message" member of the body's first JSON value and nothing
// more: the value must be an object (or null, an empty message), and the
// member, wherever given, a text; the last occurrence counts.
class message_reader : public json_sax {
public:
    std::string message;

    bool null() override { return depth_ == 0 || plain(); }
    bool boolean(bool) override { return plain(); }
    bool number_integer(number_integer_t) override { return plain(); }
    bool number_unsigned(number_unsigned_t) override { return plain(); }
    bool number_float(number_float_t, const string_t&) override { return plain(); }
    bool binary(binary_t&) override { return plain(); }
    bool string(string_t& s) override {
        if (depth_ == 1 && at_message_) message = s;
        at_message_ = false;
        return depth_ > 0;
    }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& k) override {
        if (depth_ == 1) at_message_ = is_message_name(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // A value that is not a text: fine anywhere but as the message or as
    // the whole body.
    bool plain() {
        bool ok = depth_ > 0 && !(depth_ == 1 && at_message_);
        at_message_ = false;
        return ok;
    }
    bool open(bool object) {
        if (depth_ == 0 && !object) return false;
        if (depth_ > 0 && !plain()) return false;
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    bool at_message_ = false;  // the next value at the top level is the message
};

// The message of a feedback request, or nullopt when the body is not one.
// Whatever follows the first value is ignored.
std::optional<std::string> read_message(const std::string& body) {
    // The parser would skip a byte-order mark; it cannot stand in JSON text.
    if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) return std::nullopt;
    message_reader reader;
    try {
        if (!nlohmann::json::sax_parse(body.begin(), body.end(), &reader,
                                       nlohmann::json::input_format_t::json, false))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return reader.message;
}

// Decodes the UTF-8 sequence starting at s[i] (the text is valid UTF-8).
char32_t code_point_at(const std::string& s, std::size_t i, std::size_t& length) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length && i + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

// Unicode white space: the White_Space characters.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string trim_space(const std::string& s) {
    std::size_t a = 0, length = 0;
    while (a < s.size() && is_space(code_point_at(s, a, length))) a += length;
    std::size_t b = s.size();
    while (b > a) {
        std::size_t start = b - 1;
        while (start > a && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (!is_space(code_point_at(s, start, length))) break;
        b = start;
    }
    return s.substr(a, b - a);
}

std::size_t code_points(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

void state::feedback(reply& w, const request& r, const std::string& kind) {
    if (r.method != "POST") return fail(w, 405, "POST required");

    // The HTTP layer hands over at most the first feedback_limit bytes; a
    // first value that is complete within them counts.
    auto decoded = read_message(r.body);
    if (!decoded) return fail(w, 400, "Invalid message");
    const std::string message = trim_space(*decoded);
    const bool thanks = kind == "thanks";
    if (!thanks) {
        std::size_t n = code_points(message);
        if (n == 0 || n > constants::message_max) return fail(w, 400, "Use 1–500 characters");
    }

    // Held across the webhook call, so every quota test sees the deliveries
    // before it and no two requests pass the cap or the cooldown together:
    // `mu` among this copy's requests, the lock file among all copies on
    // this data folder (a double click starts a second one). Each then reads
    // what the others have delivered; what this one delivered but could not
    // save still counts.
    std::lock_guard<std::mutex> lock(mu);
    const platform::file_lock shared(dir, "limits.lock");
    if (auto stored = platform::read_private(dir, "limits.json"))
        quota = merge_quota(quota, load_quota(*stored));
    const std::int64_t now = now_millis();

    std::vector<std::int64_t> kept;
    for (std::int64_t t : quota.Messages)
        if (t > now - constants::message_window_ms) kept.push_back(t);
    quota.Messages = std::move(kept);

    // Compared this way round so that no stored time can overflow it.
    if (thanks && quota.Thanks > now - constants::thanks_cooldown_ms)
        return fail(w, 429, "Thank-you cooldown is 10 minutes");
    if (!thanks && quota.Messages.size() >= constants::message_cap)
        return fail(w, 429, "10 messages per rolling hour");

    const nlohmann::json payload = {
        {"allowed_mentions", {{"parse", nlohmann::json::array()}}},
        {"content", thanks ? std::string(thanks_text) : message_prefix + message},
        {"username", sender},
    };
    const platform::post_result answer =
        platform::post_json(hook, encode(payload), client.timeout, constants::drain_limit);
    // Only a proxy asks for proxy credentials: the webhook never saw it.
    if (!answer.reached || answer.status == 407) return fail(w, 502, "Could not reach Discord");
    if (answer.status < 200 || answer.status > 299)
        return fail(w, 502, "Discord returned HTTP " + std::to_string(answer.status));

    if (thanks)
        quota.Thanks = now;
    else
        quota.Messages.push_back(now);
    if (!persist().empty()) log_line("Feedback delivered; quota save failed");

    const auto remaining = static_cast<std::int64_t>(constants::message_cap) -
                           static_cast<std::int64_t>(quota.Messages.size());
    j(w, 200, nlohmann::json{{"ok", true}, {"remaining", remaining}});
}

std::string state::persist() {
    std::string bytes;
    try {
        bytes = quota_text(quota);
    } catch (const std::exception& e) {
        return std::string("encode limits: ") + e.what();
    }
    return platform::save_private(dir, "limits.json", bytes);
}

std::string quota_text(const limits& q) {
    return encode(nlohmann::ordered_json{{"thanks", q.Thanks}, {"messages", q.Messages}});
}

limits merge_quota(const limits& mine, const limits& stored) {
    limits out = mine;
    out.Thanks = std::max(mine.Thanks, stored.Thanks);
    // Each time as often as either side holds it; the same millisecond can
    // hold more than one delivery.
    std::multiset<std::int64_t> have(mine.Messages.begin(), mine.Messages.end());
    bool added = false;
    for (std::int64_t t : stored.Messages) {
        auto at = have.find(t);
        if (at != have.end()) {
            have.erase(at);
        } else {
            out.Messages.push_back(t);
            added = true;
        }
    }
    // In the order of delivery, left as it was when nothing came in.
    if (added) std::sort(out.Messages.begin(), out.Messages.end());
    return out;
}

// A damaged quota file starts an empty quota; members of the wrong type
// count as absent, names match without regard to case, and of members
// that differ only in case the last one counts.
limits load_quota(const std::string& text) {
    limits q;
    auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!doc.is_object()) return q;
    auto whole = [](const nlohmann::ordered_json& v) {
        return v.is_number_integer() &&
               !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX);
    };
    for (auto& [key, value] : doc.items()) {
        std::string k = key;
        for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (k == "thanks" && whole(value)) {
            q.Thanks = value.get<std::int64_t>();
        } else if (k == "messages" && value.is_array()) {
            std::vector<std::int64_t> times;
            bool ok = true;
            for (auto& t : value) {
                ok = ok && whole(t);
                if (ok) times.push_back(t.get<std::int64_t>());
            }
            if (ok) q.Messages = std::move(times);
        }
    }
    return q;
}
