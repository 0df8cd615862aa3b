/*
 * Looks up headers and query parameters in a request, and fills in replies as JSON or plain text.
 * Both JSON overloads go through one template, which serializes the value, escapes the result and
 * stores it with a line feed; the JSON error reply takes the same path. Header names are matched
 * without regard to case, by scanning the list in order. The reply writers here clear `constant`,
 * because it would be sent in place of the body they set.
 */
#include "reply.h"

#include <algorithm>
#include <cctype>

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is defined only for EOF and unsigned char values, so a negative char has
               // to be converted first.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// These characters only ever occur inside strings in JSON text, so
// escaping them over the whole text keeps the value the same.
std::string escape_html_sensitive(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xE2' && i + 2 < in.size() && in[i + 1] == '\x80' &&
                   (in[i + 2] == '\xA8' || in[i + 2] == '\xA9')) {
            // In UTF-8, U+2028 is E2 80 A8 and U+2029 is E2 80 A9, so the last byte picks the
            // escape. The loop's own increment passes one of the three bytes, the line below the
            // other two.
            out += in[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string request::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (same_name(k, name)) return v;
    return "";
}

// Splits the raw query before decoding, so an encoded %26 or %3D stays part of its key or value. A
// pair that fails to decode is skipped: in "a=%zz&a=2", a gives "2". A key without '=' gives "".
std::string request::param(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        std::size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        std::size_t eq = pair.find('=');
        std::string key, value;
        if (!percent_decode(pair.substr(0, eq), key, true)) continue;
        if (key != name) continue;
        if (eq != std::string_view::npos &&
            !percent_decode(pair.substr(eq + 1), value, true))
            continue;
        return value;
    }
    return "";
}

void reply::set(std::string_view name, std::string value) {
    for (auto& [k, v] : headers) {
        if (same_name(k, name)) {
            v = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::string(name), std::move(value));
}

void reply::remove(std::string_view name) {
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [&](const auto& h) { return same_name(h.first, name); }),
                  headers.end());
}

std::string reply::get(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (same_name(k, name)) return v;
    return "";
}

std::string encode(const nlohmann::json& value) {
    return escape_html_sensitive(
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string encode(const nlohmann::ordered_json& value) {
    return escape_html_sensitive(
        value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

namespace {

template <class Json>
void write_json(reply& w, int status, const Json& value) {
    w.set("Content-Type", "application/json");
    w.status = status;
    w.constant = {};
    try {
        w.body = encode(value) + "\n";
    } catch (const std::exception&) {
        w.body.clear();  // an encoding failure is ignored, as a write failure is
    }
}

}  // namespace

void j(reply& w, int status, const nlohmann::json& value) { write_json(w, status, value); }
void j(reply& w, int status, const nlohmann::ordered_json& value) {
    write_json(w, status, value);
}

void fail(reply& w, int status, const std::string& message) {
    j(w, status, nlohmann::json{{"error", message}});
}

void text_error(reply& w, int status, const std::string& message) {
    // A length set earlier for another body would not match this message.
    w.remove("Content-Length");
    w.set("Content-Type", "text/plain; charset=utf-8");
    w.set("X-Content-Type-Options", "nosniff");
    w.status = status;
    w.constant = {};
    w.body = message + "\n";
}

// Each escape becomes one byte: "%41" gives 4 * 16 + 1 = 65, 'A'. On false, `out` holds what was
// decoded before the bad escape.
bool percent_decode(std::string_view in, std::string& out, bool plus) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // Both digits must lie inside the text: for "%4", 0 + 2 reaches the size 2, and the
            // escape is refused before in[i + 2] is read.
            if (i + 2 >= in.size()) return false;
            int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (plus && c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return true;
}

bool valid_json(const std::string& text) {
    // The parser would skip a byte-order mark and stop at a NUL byte;
    // neither can stand in JSON text.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) return false;
    if (text.find('\0') != std::string::npos) return false;
    return nlohmann::json::accept(text);
}
