// A reader of VDF text that keeps only what it is asked for: keys and
// values are quoted (with \" \\ \n \t escapes) or bare words, blocks nest
// in braces, // starts a comment, and a "[$CONDITION]" may follow a value.
// Directives such as #include are ordinary keys here and never followed.
#include "steam_libraries.h"

#include "constants.h"

namespace {

enum class token { text, open, close, condition, end, bad };

class lexer {
public:
    explicit lexer(std::string_view s) : s_(s) {}

    token next(std::string& out) {
        out.clear();
        skip_space();
        if (at_ == s_.size()) return token::end;
        const char c = s_[at_];
        if (c == '{' || c == '}') {
            ++at_;
            return c == '{' ? token::open : token::close;
        }
        if (c == '"') return quoted(out);
        while (at_ < s_.size() && !space(s_[at_]) && s_[at_] != '{' && s_[at_] != '}' &&
               s_[at_] != '"')
            out += s_[at_++];
        return out.size() > 1 && out.front() == '[' && out.back() == ']' ? token::condition
                                                                          : token::text;
    }

private:
    static bool space(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    }

    void skip_space() {
        while (at_ < s_.size()) {
            if (space(s_[at_])) {
                ++at_;
            } else if (s_.substr(at_, 2) == "//") {
                while (at_ < s_.size() && s_[at_] != '\n') ++at_;
            } else {
                return;
            }
        }
    }

    token quoted(std::string& out) {
        ++at_;
        while (at_ < s_.size() && s_[at_] != '"') {
            char c = s_[at_++];
            if (c == '\\' && at_ < s_.size()) {
                const char e = s_[at_++];
                switch (e) {
                    case 'n': out += '\n'; break;
                    case 't': out += '\t'; break;
                    case '\\': out += '\\'; break;
                    case '"': out += '"'; break;
                    default: out += '\\'; out += e; break;  // kept as written
                }
                continue;
            }
            out += c;
        }
        if (at_ == s_.size()) return token::bad;  // unterminated
        ++at_;
        return token::text;
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

// Keys are compared as Steam compares them, without regard to case.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lo(a[i]) != lo(b[i])) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> steam_library_paths(std::string_view text) {
    std::vector<std::string> paths;
    std::vector<std::string> keys;  // the blocks we are in, outermost first
    lexer in(text);
    std::string key, value;
    for (;;) {
        token t = in.next(key);
        if (t == token::condition) continue;
        if (t == token::end) return keys.empty() ? paths : std::vector<std::string>{};
        if (t == token::close) {
            if (keys.empty()) return {};
            keys.pop_back();
            continue;
        }
        if (t != token::text) return {};
        t = in.next(value);
        if (t == token::open) {
            if (keys.size() >= static_cast<std::size_t>(constants::library_list_depth)) return {};
            keys.push_back(key);
        } else if (t == token::text) {
            // libraryfolders / <number> / path
            if (keys.size() == 2 && same_key(keys[0], "libraryfolders") && same_key(key, "path") &&
                paths.size() < constants::max_libraries)
                paths.push_back(value);
        } else {
            return {};
        }
    }
}
