// Steam's list of libraries: only the libraries' "path" entries count, of
// a well-formed file.
#include "constants.h"
#include "steam_libraries.h"

#include <gtest/gtest.h>

using paths = std::vector<std::string>;

TEST(SteamLibraries, TakesThePathOfEachLibraryAndNothingElse) {
    std::string many = "\"libraryfolders\" {";
    // Runs one past the limit on purpose, so the last library must be dropped; first_ones below
    // holds what remains.
    for (std::size_t i = 0; i <= constants::max_libraries; ++i)
        many += "\"" + std::to_string(i) + "\" { \"path\" \"/l" + std::to_string(i) + "\" }";
    many += "}";
    paths first_ones;
    for (std::size_t i = 0; i < constants::max_libraries; ++i) first_ones.push_back("/l" + std::to_string(i));
    std::string deep = "\"libraryfolders\" { \"0\" { \"path\" \"/d\" } ";
    // These blocks open inside libraryfolders, so the nesting is one deeper than the limit. The
    // braces balance, which leaves depth as the only reason to refuse, and even the path already
    // read, "/d", is lost.
    for (int i = 0; i < constants::library_list_depth; ++i) deep += "\"k\" { ";
    for (int i = 0; i < constants::library_list_depth; ++i) deep += "} ";
    deep += "}";

    const struct {
        const char* what;
        std::string text;
        paths expected;
    } cases[] = {
        {"as Steam writes it",
         "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/me/.local/share/Steam\"\n"
         "\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"123\"\n\t\t}\n\t}\n"
         "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/mnt/games/SteamLibrary\"\n\t}\n}\n",
         {"/home/me/.local/share/Steam", "/mnt/games/SteamLibrary"}},
        {"escapes", R"("libraryfolders" { "0" { "path" "/mnt/a \"b\"\\c\td\x" } })",
         {"/mnt/a \"b\"\\c\td\\x"}},
        {"bare words, comments, any case of key, a condition",
         "LibraryFolders // the list\n{ 0 { Path /mnt/bare [$LINUX] // here\n } }", {"/mnt/bare"}},
        {"paths anywhere else",
         R"("path" "/top" "libraryfolders" { "path" "/one-deep" "0" { "apps" { "path" "/in-apps" } } }
            "other" { "0" { "path" "/other" } } #include "more.vdf")",
         {}},
        {"at most the limit", many, first_ones},
        {"nested deeper than the limit", deep, {}},
        {"empty", "", {}},
        {"unterminated text", R"("libraryfolders" { "0" { "path" "/mnt/x } })", {}},
        {"a block left open", R"("libraryfolders" { "0" { "path" "/mnt/x" })", {}},
        {"a brace too many", R"("libraryfolders" { "0" { "path" "/mnt/x" } } })", {}},
        {"a key without value", R"("libraryfolders" { "0" { "path" } })", {}},
        {"a block without key", R"({ "path" "/mnt/x" })", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(steam_library_paths(c.text), c.expected) << c.what;
}
