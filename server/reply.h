// The request and reply records that pass between the HTTP layer and the
// routes, and the JSON reply writers.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct request {
    std::string method;
    std::string path;   // percent-decoded, without the query
    std::string query;  // as sent, without the '?'
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // False when the body was not read to its end: it was longer than the
    // endpoint's limit (`body` then holds its first bytes), or the request
    // is answered before its body was asked for (refused by Host or by its
    // declared length; `body` is then empty). A body that can't be read
    // never reaches the handler.
    bool body_complete = true;

    // First value of a header, matched without regard to case; "" if absent.
    std::string header(std::string_view name) const;
    // First value of a query parameter; "" if absent.
    std::string param(std::string_view name) const;
};

struct reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Bytes that outlive every reply (the embedded assets), sent in place of
    // `body` without being copied.
    std::string_view constant;
    // The request was authorized: it passed the API access rule, or it
    // asked for the main page with the right token.
    bool authorized = false;

    // What the reply sends: `constant` when set, else `body`.
    std::string_view bytes() const { return constant.empty() ? std::string_view(body) : constant; }

    // Sets a header, replacing any earlier value.
    void set(std::string_view name, std::string value);
    // Removes a header; "" when it is absent.
    void remove(std::string_view name);
    std::string get(std::string_view name) const;
};

// JSON text with <, >, & and U+2028/U+2029 escaped inside strings and
// invalid UTF-8 replaced by U+FFFD. Objects built from maps come out in
// ascending key order (nlohmann::json keeps its members sorted).
std::string encode(const nlohmann::json& value);
std::string encode(const nlohmann::ordered_json& value);

// A JSON reply: Content-Type application/json, the status, the value and
// a line feed.
void j(reply& w, int status, const nlohmann::json& value);
void j(reply& w, int status, const nlohmann::ordered_json& value);
// A JSON error reply: {"error": message}.
void fail(reply& w, int status, const std::string& message);
// The plain-text error reply used outside /api/.
void text_error(reply& w, int status, const std::string& message);

// True when the text is exactly one JSON value, white space around it
// allowed (no byte-order mark).
bool valid_json(const std::string& text);

// Percent-decodes text; false on a malformed escape. With `plus`, '+'
// stands for a space (query strings).
bool percent_decode(std::string_view in, std::string& out, bool plus);
