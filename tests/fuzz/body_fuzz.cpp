// Request bodies of the settings store and the feedback relay, through the
// handler. The first byte picks the endpoint and whether the body came
// whole; every answer is one of the endpoint's own, as JSON, and settings
// are stored as the exact bytes posted.
#include "fuzz_site.h"
#include "platform.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

const std::set<std::string> settings_replies = {
    "{\"ok\":true}\n",
    "{\"error\":\"Invalid settings\"}\n",
    "{\"error\":\"Expected settings object\"}\n",
};
const std::set<std::string> feedback_replies = {
    "{\"error\":\"Invalid message\"}\n",
    "{\"error\":\"Use 1\xE2\x80\x93" "500 characters\"}\n",
    "{\"error\":\"Could not reach Discord\"}\n",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* paths[] = {"/api/settings", "/api/thanks", "/api/message"};
    const char* path = paths[data[0] % 3];
    request r = fuzz::api("POST", path, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    // The HTTP layer hands over at most the limit, and says when there was more.
    const std::size_t limit = body_limit(path);
    if ((data[0] & 0x80) != 0 || r.body.size() > limit) {
        r.body.resize(std::min(r.body.size(), limit));
        r.body_complete = false;
    }

    state& s = fuzz::site();
    reply w;
    s.handler(w, r);
    if (w.get("Content-Type") != "application/json") std::abort();
    const bool settings = data[0] % 3 == 0;
    if (!(settings ? settings_replies : feedback_replies).count(w.body)) std::abort();
    if (settings && w.status == 200) {
        if (!r.body_complete) std::abort();
        auto stored = platform::read_file(s.dir + "/settings.json");
        if (!stored || *stored != r.body) std::abort();
    }
    return 0;
}
