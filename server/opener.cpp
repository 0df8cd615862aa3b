#include "opener.h"

namespace opener {

namespace {

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string page(const std::string& url) {
    const std::string at = escaped(url);
    return "<!DOCTYPE html>\n"
           "<html><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"refresh\" content=\"0;url=" + at + "\">\n"
           "<title>Opening Rankwise</title></head>\n"
           "<body><p><a id=\"go\" href=\"" + at + "\">Open Rankwise</a></p>\n"
           "<script>location.replace(document.getElementById(\"go\").href)</script>\n"
           "</body></html>\n";
}

std::string file_url(const std::string& path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

}  // namespace opener
