#include "windows_text.h"

namespace wintext {

namespace {

constexpr wchar_t replacement = 0xFFFD;

void put(std::wstring& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<wchar_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (c >> 10));
        out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    }
}

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::wstring widen(std::string_view in) {
    std::wstring out;
    out.reserve(in.size());
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out += static_cast<wchar_t>(b0);
            ++i;
            continue;
        }
        // The length and the allowed range of the second byte, which rules
        // out overlong forms and code points above U+10FFFF. Surrogates
        // (after ED) are let through on purpose.
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        if (len == 0) {
            out += replacement;
            ++i;
            continue;
        }
        char32_t c = b0 & (0xFF >> (len + 1));
        std::size_t k = 1;
        for (; k < len && i + k < n; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            if (k == 1 ? (b < lo || b > hi) : !continuation(b)) break;
            c = (c << 6) | (b & 0x3F);
        }
        if (k < len) {
            // A truncated or broken sequence: one replacement for the bytes
            // that did form a valid start, then go on at the offending byte.
            out += replacement;
            i += k;
            continue;
        }
        put(out, c);
        i += len;
    }
    return out;
}

std::string narrow(std::wstring_view in) {
    std::string out;
    out.reserve(in.size());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = static_cast<char16_t>(in[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
            const char32_t d = static_cast<char16_t>(in[i + 1]);
            if (d >= 0xDC00 && d <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring quote_arg(std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(arg);
    // Backslashes are literal except before a quote, where each one of a
    // run must be doubled; the closing quote counts too.
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"') {
            out.append(2 * slashes + 1, L'\\');
        } else {
            out.append(slashes, L'\\');
        }
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, L'\\');
    out += L'"';
    return out;
}

std::wstring command_line(const std::vector<std::wstring>& args) {
    std::wstring out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += L' ';
        // The program name is read up to the next space, or between quotes,
        // with no backslash rules; quoting it whole is enough.
        if (i == 0 && !args[0].empty() &&
            args[0].find_first_of(L" \t") == std::wstring::npos)
            out += args[0];
        else if (i == 0)
            out += L"\"" + args[0] + L"\"";
        else
            out += quote_arg(args[i]);
    }
    return out;
}

platform::kind entry_kind(std::uint32_t attributes, std::uint32_t reparse_tag) {
    // The values of FILE_ATTRIBUTE_* and of the name-surrogate bit.
    constexpr std::uint32_t directory = 0x10, device = 0x40, reparse_point = 0x400;
    constexpr std::uint32_t name_surrogate = 0x20000000;
    if ((attributes & reparse_point) && (reparse_tag & name_surrogate)) return platform::kind::link;
    if (attributes & directory) return platform::kind::folder;
    if (attributes & device) return platform::kind::other;
    return platform::kind::file;
}

}  // namespace wintext
