// The page the browser opener is given in place of the session URL.
#include "opener.h"

#include <gtest/gtest.h>

namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(Opener, ThePageCarriesTheUrlAsTextAndNothingMore) {
    // The real URL has nothing to escape; one that had everything must
    // still come out as the same URL and add no markup.
    const std::string url = "http://127.0.0.1:1/?session=a\"b'c<script>alert(1)</script>&amp;";
    const std::string page = opener::page(url);
    const std::string as_text =
        "http://127.0.0.1:1/?session=a&quot;b&#39;c&lt;script&gt;alert(1)&lt;/script&gt;&amp;amp;";
    EXPECT_EQ(count(page, as_text), 2u) << "the refresh and the link\n" << page;
    EXPECT_EQ(count(page, "<script"), 1u) << page;
    EXPECT_EQ(count(page, "alert"), 2u) << "the URL nowhere else\n" << page;

    const std::string real = "http://127.0.0.1:40000/?session=" + std::string(48, 'f');
    EXPECT_EQ(count(opener::page(real), real), 2u);
}

TEST(Opener, AFileUrlEncodesWhatAPathCannotCarry) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/home/u/.config/Rankwise/open-in-browser.html",
         "file:///home/u/.config/Rankwise/open-in-browser.html"},
        {"/home/Zo\xC3\xAB/my data/a~b_c-d", "file:///home/Zo%C3%AB/my%20data/a~b_c-d"},
        {"/a#b?c%d&e;f\"g", "file:///a%23b%3Fc%25d%26e%3Bf%22g"},
    };
    for (const auto& c : cases) EXPECT_EQ(opener::file_url(c.path), c.url) << c.path;
}
