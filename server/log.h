#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Writes "YYYY/MM/DD hh:mm:ss message" in local time to standard error.
void log_line(const std::string& message);

// The same for a message in parts, cut at 1 KiB, with no allocation: it
// is what reports a failure when memory or descriptors have run out, where
// building the message could itself fail.
void log_parts(std::initializer_list<std::string_view> parts) noexcept;
