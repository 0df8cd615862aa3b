// Start-up and shutdown: the data directory, the listener, the session,
// the browser, and the idle watchdog that ends the process.
#include "assets.h"
#include "constants.h"
#include "http.h"
#include "platform.h"
#include "random.h"
#include "state.h"
#include "watchdog.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// Surrounding white space as the webhook file may carry it.
std::string trim(std::string_view s) {
    const char* space = " \t\r\n\v\f";
    std::size_t a = s.find_first_not_of(space);
    if (a == std::string_view::npos) return "";
    std::size_t b = s.find_last_not_of(space);
    return std::string(s.substr(a, b - a + 1));
}

[[noreturn]] void fatal(const std::string& what) {
    std::fprintf(stderr, "rankwise: %s\n", what.c_str());
    std::fflush(stderr);
    std::exit(2);
}

}  // namespace

int main() {
    state s;

    std::string base = platform::config_dir().value_or("");
    if (base.empty()) base = platform::temp_dir();
    s.dir = base + platform::separator + "Rankwise";
    if (std::string err = platform::make_private_dirs(s.dir); !err.empty())
        fatal("cannot create data directory: " + err);
    // What saves that were cut short left behind would otherwise pile up.
    platform::remove_stray_temporaries(s.dir, now_millis() - constants::stray_temporary_ms);

    const std::string webhook(assets::webhook);

    http_server::server server([&s](reply& w, const request& r) { s.handler(w, r); },
                               body_limit, [&s](const request& r) { return s.blocking(r); },
                               [&s](const request& r) { return s.wants_body(r); });
    try {
        s.addr = server.listen();
    } catch (const std::exception& e) {
        fatal(std::string("cannot listen on 127.0.0.1: ") + e.what());
    }

    try {
        s.token = secure::random();
    } catch (const random_failure& e) {
        fatal(e.what());
    }

    s.hook = trim(webhook);
    s.client.timeout = constants::client_timeout;
    if (auto text = platform::read_private(s.dir, "limits.json"))
        s.quota = load_quota(*text);
    s.touch();

    try {
        server.start(std::max(constants::min_io_threads, platform::processors()));
    } catch (const std::exception& e) {
        fatal(std::string("cannot start serving: ") + e.what());
    }

    const std::string url = "http://" + s.addr + "/?session=" + s.token;
    platform::write_stdout(url + "\n");

    auto no_browser = platform::env("RANKWISE_NO_BROWSER");
    if (!no_browser || *no_browser != "1") platform::open_url(url, s.dir);
    // Raised only now, so that the browser keeps the limit it is used to.
    server.limit(http_server::connection_cap(platform::raise_descriptor_limit()));

    // The main thread keeps the idle watchdog.
    watch(s.last, now_seconds, constants::watchdog_period, constants::idle_limit_seconds,
          [&server] { server.close(constants::close_grace); });
    // The pool may still be running requests: end at once rather than run
    // static destructors under them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
