// The server's state as the fuzzers drive it: a fixed session, a data
// folder of its own that is also the working and the home folder, and no
// webhook (every delivery fails at once, so the quota never fills).
#pragma once

#include "platform.h"
#include "state.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz {

// Also in the seed corpora: a fuzzer can't guess a session.
inline const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef";
inline const std::string addr = "127.0.0.1:8080";

// Made once per process; the folder goes with the process. It lies in
// memory where it can, so that saving settings costs no disk write.
inline state& site() {
    static state* s = [] {
        auto* st = new state;
        st->token = token;
        st->addr = addr;
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : platform::temp_dir();
        std::string dir = base + "/rankwise-fuzz-XXXXXX";
        if (::mkdtemp(dir.data()) == nullptr) std::abort();
        st->dir = dir;
        std::atexit([] { std::filesystem::remove_all(site().dir); });
        // A scan walks the working and the home folder: let it find only
        // this folder, not the whole source tree at every request.
        if (::chdir(dir.c_str()) != 0 || ::setenv("HOME", dir.c_str(), 1) != 0) std::abort();
        return st;
    }();
    return *s;
}

inline request api(std::string method, std::string path, std::string body = "") {
    request r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.headers = {{"Host", addr}, {"X-Rankwise-Session", token}};
    r.body = std::move(body);
    return r;
}

}  // namespace fuzz
