// What the Windows platform layer decides without asking the system: text
// at the boundary (UTF-8 inside the server, UTF-16 towards the system),
// command lines as CreateProcessW's callees parse them, and what a file's
// attributes make of it. Used by platform_windows.cpp only (and its tests).
#pragma once

#include "platform.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wintext {

// UTF-8 to UTF-16. A malformed sequence becomes one U+FFFD per maximal
// invalid subpart. Encoded surrogates (ED A0..BF xx) are decoded to the
// lone code unit they stand for, so that `widen(narrow(w)) == w` for every
// UTF-16 text, including file names that are not valid Unicode.
std::wstring widen(std::string_view utf8);

// UTF-16 to UTF-8. A lone surrogate is written as its three-byte form
// (see `widen`); everything else is plain UTF-8.
std::string narrow(std::wstring_view utf16);

// One argument quoted so that the C runtime's parser (CommandLineToArgvW
// and the MSVCRT/UCRT start-up code) gives back exactly `arg`.
std::wstring quote_arg(std::wstring_view arg);

// A whole command line for CreateProcessW: the arguments quoted and joined
// by single spaces. The first one is the program and must not hold '"'.
std::wstring command_line(const std::vector<std::wstring>& args);

// The kind of a file from its attributes and, when it is a reparse point,
// its reparse tag. Symbolic links and junctions are "name surrogates" that
// stand for another path: links. Other reparse points (cloud placeholders,
// deduplicated or compressed files) are the files and folders they look
// like to the user.
platform::kind entry_kind(std::uint32_t attributes, std::uint32_t reparse_tag);

}  // namespace wintext
