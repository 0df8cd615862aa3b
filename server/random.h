#pragma once

#include <stdexcept>
#include <string>

struct random_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// In a namespace of its own: the C library declares a random() too.
namespace secure {

// 48 lower-case hexadecimal digits from 24 secure random bytes. Throws
// random_failure when the source fails: the work in hand is abandoned.
std::string random();

}  // namespace secure
