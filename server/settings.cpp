// The settings store: one opaque JSON object per user, kept byte for byte.
#include "platform.h"
#include "state.h"

void state::settings(reply& w, const request& r) {
    std::lock_guard<std::mutex> lock(mu);

    if (r.method == "GET") {
        // Read as it is written: a folder or file that has become a link
        // meanwhile is not followed, and answers as a missing file does.
        auto stored = platform::read_private(dir, "settings.json");
        w.status = 200;
        w.set("Content-Type", "application/json");
        w.body = stored && valid_json(*stored) ? *stored : "{}";
        return;
    }
    if (r.method != "POST") return fail(w, 405, "POST required");

    if (!r.body_complete || !valid_json(r.body)) return fail(w, 400, "Invalid settings");
    if (!nlohmann::json::parse(r.body).is_object())
        return fail(w, 400, "Expected settings object");
    if (!platform::save_private(dir, "settings.json", r.body).empty())
        return fail(w, 500, "Could not save settings");
    j(w, 200, nlohmann::json{{"ok", true}});
}
