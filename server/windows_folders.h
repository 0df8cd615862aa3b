// Where Windows games and game launchers keep their files: the one table
// behind the Windows search roots and behind those inside a Wine or
// Proton prefix on Linux.
#pragma once

#include <string>
#include <vector>

struct windows_layout {
    // The user folders (%USERPROFILE%); "" stands for one that cannot be
    // determined, whose roots are then relative.
    std::vector<std::string> homes;
    // %ProgramFiles%, %ProgramFiles(x86)%, %PUBLIC% and %LOCALAPPDATA%, in
    // this order, those that are set.
    std::vector<std::string> program_folders;
    // The drive roots ("C:\", or a prefix's drive_c).
    std::vector<std::string> drives;
};

// The search roots of one such system, in the order they are searched,
// joined with `separator`.
std::vector<std::string> windows_roots(const windows_layout& layout, char separator);
