#pragma once

#include <string>

// Writes "YYYY/MM/DD hh:mm:ss message" in local time to standard error.
void log_line(const std::string& message);
