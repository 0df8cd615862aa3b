// Request targets: the path's percent-decoding, the query and the
// authority of the absolute form. Whatever decodes comes back the same
// when encoded again, and every query parameter reads back as written.
#include "http.h"
#include "reply.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string encoded(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string target(reinterpret_cast<const char*>(data), size);
    std::string path, query, authority;
    if (http_server::split_target(target, path, query, authority)) {
        if (query.size() > target.size() || authority.size() > target.size()) std::abort();
        std::string again, query2, authority2;
        const std::string plain = encoded(path) + (target.find('?') != std::string::npos ? "?" + query : "");
        if (!http_server::split_target(plain, again, query2, authority2)) std::abort();
        if (again != path || query2 != query || !authority2.empty()) std::abort();

        request r;
        r.query = query;
        (void)r.param("session");
        (void)r.param("id");
    }

    // The fuzzed bytes as a parameter's value behind a key of their own.
    request r;
    r.query = "k=" + encoded(target) + "&k=x";
    if (r.param("k") != target) std::abort();
    std::string decoded;
    if (!percent_decode(encoded(target), decoded, true) || decoded != target) std::abort();
    return 0;
}
