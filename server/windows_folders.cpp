/*
 * Builds the search roots by pairing each base folder with every entry of its group's fixed table;
 * nothing is checked for existence or deduplicated, and an empty group adds no roots.
 */
#include "windows_folders.h"

#include <initializer_list>

namespace {

constexpr std::initializer_list<const char*> below_home = {
    "Games",
    "Documents\\EverQuest Legends",
    "AppData\\Local\\Daybreak Game Company",
    "AppData\\Local\\Game Jawn",
    "AppData\\Local\\EverQuest Legends",
    "AppData\\Local\\Steam",
};
constexpr std::initializer_list<const char*> below_program_folder = {
    "EverQuest Legends", "Daybreak Game Company", "Game Jawn", "Steam\\steamapps\\common", "Games",
};
constexpr std::initializer_list<const char*> below_drive = {
    "Games", "EverQuest Legends", "SteamLibrary\\steamapps\\common", "Daybreak Game Company",
};

std::string join(const std::string& folder, const char* below, char separator) {
    std::string tail = below;
    // Only the table's part is converted; `folder` must already use `separator`.
    for (auto& c : tail)
        if (c == '\\') c = separator;
    // Adding a separator here would turn the relative "Games" into "\Games", which starts at the
    // root.
    if (folder.empty()) return tail;
    // A drive root like "C:\" gives "C:\Games", without a doubled separator.
    if (folder.back() == separator) return folder + tail;
    return folder + separator + tail;
}

void add(std::vector<std::string>& out, const std::vector<std::string>& folders,
         std::initializer_list<const char*> below, char separator) {
    // Folder order outranks table order: all roots below the first folder precede the second's.
    for (const auto& folder : folders)
        for (const char* b : below) out.push_back(join(folder, b, separator));
}

}  // namespace

std::vector<std::string> windows_roots(const windows_layout& layout, char separator) {
    std::vector<std::string> out;
    add(out, layout.homes, below_home, separator);
    add(out, layout.program_folders, below_program_folder, separator);
    add(out, layout.drives, below_drive, separator);
    return out;
}
