/*
 * Checks how values are written as JSON, how error replies are filled in, which texts count as
 * valid JSON and how percent escapes are decoded. The tests share no state, and most compare a
 * table of inputs with exact results. One test instead walks a folder of sample files whose place
 * is fixed when the tests are built, and it is skipped where that folder is absent.
 */
#include "reply.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// The escapes keep a string from ending a script element or breaking a line in a page that embeds
// it. An invalid byte such as FF becomes U+FFFD instead of making the encoder fail, while valid
// UTF-8 passes through unescaped.
TEST(Json, EscapesMarkupSeparatorsAndBadUtf8InsideStrings) {
    struct {
        std::string in, out;
    } cases[] = {
        {"</script>", R"("\u003c/script\u003e")"},
        {"a&b", R"("a\u0026b")"},
        {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
        {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"quote\" back\\ nl\n", R"("quote\" back\\ nl\n")"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode(nlohmann::json(c.in)), c.out) << c.in;
}

TEST(Json, MapsInKeyOrderRecordsInFieldOrder) {
    nlohmann::json map{{"remaining", 3}, {"ok", true}, {"error", "x"}};
    EXPECT_EQ(encode(map), R"({"error":"x","ok":true,"remaining":3})");
    // The plain json type sorts its keys, whereas ordered_json keeps the order of insertion. These
    // three keys are not alphabetical, so sorting would be noticed.
    nlohmann::ordered_json record;
    record["id"] = "b";
    record["name"] = "a";
    record["lastModified"] = 1;
    EXPECT_EQ(encode(record), R"({"id":"b","name":"a","lastModified":1})");
    nlohmann::json escaped_key{{"<k>", 1}};
    EXPECT_EQ(encode(escaped_key), R"({"\u003ck\u003e":1})");
}

TEST(Json, RepliesReplaceContentTypeAndEndInLineFeed) {
    reply w;
    // Set in lower case on purpose: fail() must replace this header whatever its case, and the
    // count of one below shows that no second was added.
    w.set("content-type", "text/html");
    fail(w, 403, "Invalid session");
    EXPECT_EQ(w.status, 403);
    EXPECT_EQ(w.body, "{\"error\":\"Invalid session\"}\n");
    EXPECT_EQ(w.get("Content-Type"), "application/json");
    EXPECT_EQ(w.headers.size(), 1u);

    reply t;
    // A length set for an earlier body would be wrong for the new one, so text_error must drop it.
    t.set("Content-Length", "99");
    text_error(t, 404, "404 page not found");
    EXPECT_EQ(t.body, "404 page not found\n");
    EXPECT_EQ(t.get("Content-Length"), "");
    EXPECT_EQ(t.get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(t.get("X-Content-Type-Options"), "nosniff");
}

TEST(Json, ValidityRule) {
    struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"{}", true},        {" \t\r\n{} \n", true}, {"[1,2]", true},   {"5", true},
        {"null", true},      {"", false},            {"{} {}", false},  {"{\"a\":1,}", false},
        {"\xEF\xBB\xBF{}", false}, {"{\"a\":1.50}", true}, {"\f{}", false}, {"'x'", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_json(c.text), c.valid) << c.text;
}

// The public JSON parsing test suite: every y_ file must be accepted and
// every n_ file refused.
TEST(Json, ValidityRuleAgainstJsonTestSuite) {
    namespace fs = std::filesystem;
    const fs::path dir = JSON_TEST_SUITE_DIR;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no JSON test suite at " << dir;
    int checked = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // Files marked neither y_ nor n_ are passed over, since a parser may go either way on
        // them. The size test comes first because name[1] is read after it.
        if (name.size() < 2 || (name[0] != 'y' && name[0] != 'n') || name[1] != '_') continue;
        // Binary mode keeps the bytes as they are, without line-ending translation on Windows.
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(valid_json(text.str()), name[0] == 'y') << name;
        ++checked;
    }
    // Without this, an empty or incomplete folder would pass with nothing checked.
    EXPECT_GT(checked, 200);
}

TEST(Json, PercentDecoding) {
    struct {
        std::string in;
        bool plus, ok;
        std::string out;
    } cases[] = {
        {"/api/p%69ng", false, true, "/api/ping"}, {"a+b", false, true, "a+b"},
        {"a+b", true, true, "a b"},                {"%2F%2f", false, true, "//"},
        {"%", false, false, ""},                   {"%4", false, false, ""},
        {"%zz", false, false, ""},                 {"end%41", false, true, "endA"},
    };
    for (const auto& c : cases) {
        std::string out;
        // A plus becomes a space only when the last argument asks for it: "a+b" stays as it is in
        // a path and gives "a b" in a query.
        EXPECT_EQ(percent_decode(c.in, out, c.plus), c.ok) << c.in;
        if (c.ok) EXPECT_EQ(out, c.out) << c.in;
    }
}
