// The server's one shared record and the records it holds.
#pragma once

#include "reply.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The feedback quota.
struct limits {
    std::int64_t Thanks = 0;               // ms since 1970 of the last thank-you note
    std::vector<std::int64_t> Messages;    // ms since 1970 of delivered messages
};

// One export found by a discovery.
struct fileInfo {
    std::string ID;
    std::string Name;
    std::int64_t LastModified = 0;  // ms since 1970
    std::string Folder;             // the full path of the folder that holds it
};

// Where a discovered export lies: the search root the walk started from,
// and the names below it, the folders on the way and then the file's own.
// Serving walks the same names again, one at a time, from that root.
struct located {
    std::string root;
    std::vector<std::string> names;
};

// The webhook client: only its overall time-out is configurable.
struct webhook_client {
    std::chrono::milliseconds timeout;
};

struct state {
    // Fixed at start-up and read without the lock.
    std::string token;
    std::string addr;  // "127.0.0.1:<port>"
    std::string dir;   // the data directory

    // Guards `files`, `quota` and the reading and writing of files in `dir`.
    std::mutex mu;
    std::map<std::string, located> files;  // identifier to where the file lies
    limits quota;

    // Seconds since 1970 of the last activity; never touched under `mu`.
    std::atomic<std::int64_t> last{0};

    webhook_client client{};
    std::string hook;

    // Answers one request; the only handler of the HTTP server.
    void handler(reply& w, const request& r);
    // True when the request passes the API access rule.
    bool authorized(const request& r) const;
    // True when answering the request may block: it reaches an operation
    // that reads or writes files, waits for `mu` or calls the webhook.
    bool blocking(const request& r) const;
    // True when answering the request reads its body: it passes the API
    // access rule. Every other answer comes from the header alone.
    bool wants_body(const request& r) const;
    // Stores the current time into `last`.
    void touch();

    // /api/settings
    void settings(reply& w, const request& r);
    // /api/thanks and /api/message; kind is "thanks" or "message".
    void feedback(reply& w, const request& r, const std::string& kind);
    // Writes `quota` to limits.json; an error text or "". The caller holds `mu`.
    std::string persist();

    // Runs one scan for exports and installs its table in place of `files`.
    std::vector<fileInfo> discover();
    // /api/inventories and /api/inventory
    void inventories(reply& w, const request& r);
    void inventory(reply& w, const request& r);
};

// Seconds since 1970 by the wall clock, the fraction dropped.
std::int64_t now_seconds();
// Milliseconds since 1970 by the wall clock.
std::int64_t now_millis();

// limits.json: the quota as stored, and as read back from whatever the
// file holds (anything that is no quota counts as empty).
std::string quota_text(const limits& q);
limits load_quota(const std::string& text);
// The quota that both records hold between them: this copy's and what
// limits.json holds, which other copies on the data folder may have added to.
limits merge_quota(const limits& mine, const limits& stored);

// The body limit of the endpoint a path names.
std::size_t body_limit(const std::string& path);
