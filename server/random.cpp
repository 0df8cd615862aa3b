/*
 * Writes each byte from the platform's random source as two hex digits, high half first (0x3f
 * gives "3f"), or throws before building any output.
 */
#include "random.h"

#include "platform.h"

namespace secure {

std::string random() {
    unsigned char bytes[24];
    if (!platform::random_bytes(bytes, sizeof bytes))
        throw random_failure("secure random source failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof bytes);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace secure
