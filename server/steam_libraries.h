// Steam's list of its libraries, steamapps/libraryfolders.vdf, in Valve's
// plain-text key-value format ("VDF"):
//
//     "libraryfolders"
//     {
//         "0" { "path" "/home/me/.local/share/Steam" "apps" { ... } }
//         "1" { "path" "/mnt/games/SteamLibrary" ... }
//     }
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The "path" of each library under "libraryfolders", in the file's order,
// at most constants::max_libraries of them; nothing when the text is not
// well formed. Nothing else in the text has any effect.
std::vector<std::string> steam_library_paths(std::string_view text);
