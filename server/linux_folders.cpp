#include "linux_folders.h"

#include "constants.h"
#include "discovery.h"
#include "platform.h"
#include "steam_libraries.h"
#include "windows_folders.h"

#include <algorithm>

namespace {

// Steam itself: native, the old ~/.steam layout (usually a link to the
// native one) and the Flatpak.
constexpr const char* steam_installs[] = {
    ".local/share/Steam",
    ".steam/steam",
    ".var/app/com.valvesoftware.Steam/.local/share/Steam",
};

// The real folders in a folder, in byte order of their names.
std::vector<std::string> folders_in(const std::string& path) {
    std::vector<std::string> out;
    auto f = platform::folder::open(path);
    if (!f) return out;
    bool ok = false;
    for (auto& e : f->list(ok))
        if (e.type == platform::kind::folder) out.push_back(std::move(e.name));
    std::sort(out.begin(), out.end());
    return out;
}

// The libraries an installation's libraryfolders.vdf lists; nothing when
// it is missing, no regular file, too long or malformed.
std::vector<std::string> listed_libraries(const std::string& steam) {
    constexpr const char* list_name = "libraryfolders.vdf";
    auto apps = platform::folder::open(steam + "/steamapps");
    if (!apps) return {};
    auto st = apps->about(list_name);
    if (!st || st->type != platform::kind::file || st->size > constants::library_list_limit)
        return {};
    platform::reader in = apps->open_file(list_name);
    std::string text;
    if (!in.is_open() || copy_bounded(in, constants::library_list_limit, text) != copy_outcome::ok)
        return {};
    return steam_library_paths(text);
}

// The Windows roots inside a Wine or Proton prefix: its drive_c stands for
// C:\, each of its users' folders for %USERPROFILE%.
std::vector<std::string> prefix_roots(const std::string& prefix) {
    const std::string drive = prefix + "/drive_c";
    if (!platform::folder::open(drive)) return {};
    windows_layout layout;
    for (auto& user : folders_in(drive + "/users"))
        if (user != "Public") layout.homes.push_back(drive + "/users/" + user);
    layout.program_folders = {drive + "/Program Files", drive + "/Program Files (x86)",
                              drive + "/users/Public"};
    for (const auto& home : layout.homes) layout.program_folders.push_back(home + "/AppData/Local");
    layout.drives = {drive};
    return windows_roots(layout, '/');
}

}  // namespace

std::vector<std::string> linux_install_folders(const std::string& home) {
    const std::string base = home.empty() ? "" : home + "/";
    std::vector<std::string> out = {base + "Games", base + "Documents/EverQuest Legends"};

    // Each installation is a library itself, and its list names the others
    // (the first of them usually the installation again).
    std::vector<std::string> libraries;
    auto add_library = [&](std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (libraries.size() < constants::max_libraries &&
            std::find(libraries.begin(), libraries.end(), path) == libraries.end())
            libraries.push_back(std::move(path));
    };
    for (const char* steam : steam_installs) {
        add_library(base + steam);
        for (auto& path : listed_libraries(base + steam))
            // Only absolute paths: a relative one would name a folder below
            // wherever the program was started.
            if (!path.empty() && path[0] == '/' && path.find('\0') == std::string::npos)
                add_library(std::move(path));
    }
    for (const auto& library : libraries) out.push_back(library + "/steamapps/common");

    // Games run under Wine, and Proton's prefixes: one per game, including
    // the games added to Steam from outside it.
    std::vector<std::string> prefixes = {base + ".wine"};
    for (const auto& library : libraries)
        for (const auto& id : folders_in(library + "/steamapps/compatdata"))
            prefixes.push_back(library + "/steamapps/compatdata/" + id + "/pfx");
    for (const auto& prefix : prefixes)
        for (auto& root : prefix_roots(prefix)) out.push_back(std::move(root));
    return out;
}
