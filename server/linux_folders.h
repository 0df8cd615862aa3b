// Where a Linux player's games keep their files: the player's own
// folders, Steam's libraries, and the Windows folders inside the Wine
// prefix and inside each Proton prefix.
#pragma once

#include <string>
#include <vector>

// The search roots below a home folder ("" when it is unknown: the roots
// are then relative), in the order they are searched. Finding the Steam
// libraries and the prefixes reads the disk.
std::vector<std::string> linux_install_folders(const std::string& home);
