/*
 * Checks who may call the API and how a request's target and query are taken apart. The access
 * tests set a token and an address on a state and pass it requests built in memory, so no socket
 * is opened. The target tests call the splitter and the parameter lookup directly, with tables of
 * raw text and expected parts.
 */
#include "http.h"
#include "state.h"

#include <gtest/gtest.h>

namespace {

const std::string token(48, 'a');
const std::string addr = "127.0.0.1:4242";

// Headers stay a list in the given order with duplicates kept, which the cases on the first token
// depend on.
request api(std::vector<std::pair<std::string, std::string>> headers) {
    request r;
    r.method = "GET";
    r.path = "/api/ping";
    r.headers = std::move(headers);
    return r;
}

}  // namespace

TEST(Access, ApiRule) {
    state s;
    s.token = token;
    s.addr = addr;
    // Has the right length and differs only in its last character, so a comparison that stops
    // early would accept it.
    const std::string wrong = std::string(47, 'a') + "b";
    struct {
        const char* what;
        request r;
        bool ok;
    } cases[] = {
        {"host, token, no origin", api({{"Host", addr}, {"X-Rankwise-Session", token}}), true},
        {"header names in any case", api({{"host", addr}, {"x-rankwise-session", token}}), true},
        {"empty origin", api({{"Host", addr}, {"X-Rankwise-Session", token}, {"Origin", ""}}), true},
        {"own origin",
         api({{"Host", addr}, {"X-Rankwise-Session", token}, {"Origin", "http://" + addr}}), true},
        {"other origin",
         api({{"Host", addr}, {"X-Rankwise-Session", token}, {"Origin", "http://localhost:4242"}}),
         false},
        {"https origin",
         api({{"Host", addr}, {"X-Rankwise-Session", token}, {"Origin", "https://" + addr}}), false},
        {"no token", api({{"Host", addr}}), false},
        {"empty token", api({{"Host", addr}, {"X-Rankwise-Session", ""}}), false},
        {"wrong token", api({{"Host", addr}, {"X-Rankwise-Session", wrong}}), false},
        {"token prefix", api({{"Host", addr}, {"X-Rankwise-Session", token.substr(0, 47)}}), false},
        {"first token counts",
         api({{"Host", addr}, {"X-Rankwise-Session", wrong}, {"X-Rankwise-Session", token}}), false},
        {"first token counts (good first)",
         api({{"Host", addr}, {"X-Rankwise-Session", token}, {"X-Rankwise-Session", wrong}}), true},
        {"wrong host", api({{"Host", "localhost:4242"}, {"X-Rankwise-Session", token}}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(s.authorized(c.r), c.ok) << c.what;
}

TEST(Access, RefusedApiRequestsRecordNoActivity) {
    state s;
    s.token = token;
    s.addr = addr;
    // A small value that a recorded time is sure to exceed: it must still be 7 after the refusal
    // and be larger after the accepted request.
    s.last = 7;
    reply w;
    s.handler(w, api({{"Host", addr}, {"X-Rankwise-Session", "nope"}}));
    EXPECT_EQ(w.status, 403);
    EXPECT_EQ(s.last.load(), 7);

    reply ok;
    s.handler(ok, api({{"Host", addr}, {"X-Rankwise-Session", token}}));
    EXPECT_EQ(ok.status, 200);
    EXPECT_GT(s.last.load(), 7);
}

// The target is split at the first raw question mark and only then is the path decoded. "/a%3Fb?c"
// thus gives the path "/a?b" and the query "c"; decoding first would have cut the path at "/a".
TEST(Targets, PathIsDecodedQueryKeptRawAuthorityApart) {
    struct {
        std::string target, path, query, authority;
        bool ok;
    } cases[] = {
        {"/", "/", "", "", true},
        {"/?session=a%20b", "/", "session=a%20b", "", true},
        {"/api/p%69ng?x=1", "/api/ping", "x=1", "", true},
        {"/a%3Fb?c", "/a?b", "c", "", true},
        {"http://127.0.0.1:1/legacy.html?q", "/legacy.html", "q", "127.0.0.1:1", true},
        {"http://evil.example/api/ping", "/api/ping", "", "evil.example", true},
        {"https://u@127.0.0.1:1?x", "/", "x", "u@127.0.0.1:1", true},
        {"http://127.0.0.1:1", "/", "", "127.0.0.1:1", true},
        {"http:///api/ping", "", "", "", false},
        {"//evil.example/api/ping", "//evil.example/api/ping", "", "", true},
        {"/bad%zz", "", "", "", false},
    };
    for (const auto& c : cases) {
        std::string path, query, authority;
        // A full URL yields its authority for the caller to judge, and an empty path becomes "/".
        // Two leading slashes without a scheme are just a path. An empty authority or a broken
        // escape fails the split.
        EXPECT_EQ(http_server::split_target(c.target, path, query, authority), c.ok) << c.target;
        if (!c.ok) continue;
        EXPECT_EQ(path, c.path) << c.target;
        EXPECT_EQ(query, c.query) << c.target;
        EXPECT_EQ(authority, c.authority) << c.target;
    }
}

TEST(Targets, QueryParametersByFirstValue) {
    struct {
        std::string query, value;
    } cases[] = {
        {"session=T&session=X", "T"}, {"session=X&session=T", "X"}, {"a=1&session=T", "T"},
        {"session", ""},              {"", ""},                     {"session=a+b%21", "a b!"},
        {"sess%69on=T", "T"},         {"session=%zz&session=T", "T"},
    };
    request r;
    for (const auto& c : cases) {
        r.query = c.query;
        // Names are decoded before they are compared, so "sess%69on" matches. A pair with a broken
        // escape is passed over, and the next one counts. A missing parameter and one without a
        // value both give the empty string.
        EXPECT_EQ(r.param("session"), c.value) << c.query;
    }
}
