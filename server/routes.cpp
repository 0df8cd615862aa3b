// Routing and access: which headers every reply carries, who may see the
// page and the API, and which operation answers.
#include "assets.h"
#include "constants.h"
#include "state.h"

#include <chrono>

namespace {

// Compares in time that depends on the lengths only, so a caller can't
// find the token byte by byte.
bool same_secret(const std::string& given, const std::string& secret) {
    // The loop below indexes both strings by the secret's size, so equal lengths must be settled
    // first.
    if (given.size() != secret.size()) return false;
    // Differing bits pile up here with no early exit: 'a' against 'b' is 0x61 ^ 0x62 = 3, and no
    // later byte can clear it.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return diff == 0;
}

// Keeps only a view of the bytes, so they must outlive the reply; the handler's ping literal does,
// having static storage.
void asset(reply& w, std::string_view bytes, const char* type) {
    w.status = 200;
    w.set("Content-Type", type);
    w.body.clear();
    w.constant = bytes;
}

}  // namespace

std::int64_t now_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t now_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::size_t body_limit(const std::string& path) {
    if (path == "/api/settings") return constants::settings_limit;
    if (path == "/api/thanks" || path == "/api/message") return constants::feedback_limit;
    return constants::default_body_limit;
}

void state::touch() { last.store(now_seconds()); }

bool state::authorized(const request& r) const {
    // The Host must equal `addr` exactly, port included, so a page loaded under another name that
    // resolves to this machine is refused.
    if (r.header("Host") != addr) return false;
    const std::string session = r.header("X-Rankwise-Session");
    if (session.empty() || !same_secret(session, token)) return false;
    // A missing Origin passes, since browsers leave it out of ordinary same-origin GETs; one that
    // is present must name this server.
    const std::string origin = r.header("Origin");
    return origin.empty() || origin == "http://" + addr;
}

bool state::blocking(const request& r) const {
    // The paths that the handler passes on to operations; a new one that may wait belongs here
    // too. Ping gives false, as its answer is a constant.
    static const std::string_view paths[] = {"/api/settings", "/api/inventories",
                                             "/api/inventory", "/api/thanks", "/api/message"};
    for (auto p : paths)
        if (r.path == p) return authorized(r);
    return false;
}

bool state::wants_body(const request& r) const {
    return r.path.compare(0, 5, "/api/") == 0 && authorized(r);
}

void state::handler(reply& w, const request& r) {
    w.set("X-Content-Type-Options", "nosniff");
    w.set("Referrer-Policy", "no-referrer");
    w.set("Cache-Control", "no-store");

    if (r.header("Host") != addr) return text_error(w, 403, "Forbidden");

    // A path of just "/api" does not match the prefix and ends in the plain-text 404 below.
    if (r.path.compare(0, 5, "/api/") != 0) {
        if (r.path == "/" || r.path == "/index.html") {
            const std::string session = r.param("session");
            if (session.empty() || !same_secret(session, token))
                return text_error(w, 403, "Open Rankwise from the executable");
            // Requests count as activity once past the token check; the legacy page and the icon
            // leave `last` alone.
            touch();
            w.authorized = true;
            return asset(w, assets::index_html, "text/html; charset=utf-8");
        }
        if (r.path == "/legacy.html")
            return asset(w, assets::legacy_html, "text/html; charset=utf-8");
        if (r.path == "/rankwise.ico") return asset(w, assets::icon, "image/x-icon");
        return text_error(w, 404, "404 page not found");
    }

    // Checked before the endpoint is looked at, so without a valid session an unknown API path
    // answers 403, not 404.
    if (!authorized(r)) return fail(w, 403, "Invalid session");
    touch();
    w.authorized = true;

    // The page pings every few seconds, and the answer never changes.
    if (r.path == "/api/ping") return asset(w, "{\"ok\":true}\n", "application/json");
    if (r.path == "/api/settings") return settings(w, r);
    if (r.path == "/api/inventories") return inventories(w, r);
    if (r.path == "/api/inventory") return inventory(w, r);
    if (r.path == "/api/thanks") return feedback(w, r, "thanks");
    if (r.path == "/api/message") return feedback(w, r, "message");
    fail(w, 404, "Unknown endpoint");
}
