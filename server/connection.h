// One HTTP/1.1 connection: reads requests, hands them to the handler and
// writes the replies, each phase an asynchronous operation with its own
// deadline. The server runs it over a TCP stream on a thread of its own;
// the fuzzer runs it over an in-memory stream.
//
// What the stream must offer besides asynchronous reading and writing:
// `expires_after(duration)` and `expires_at(time_point)`, which bound the
// operations that follow, `close()`, and the free functions
// `shutdown_send(stream, ec)` and `shutdown_both(stream, ec)`, found by
// argument-dependent lookup.
#pragma once

#include "constants.h"
#include "http.h"
#include "log.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace http_server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

inline void shutdown_send(beast::tcp_stream& s, beast::error_code& ec) {
    s.socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
}

inline void shutdown_both(beast::tcp_stream& s, beast::error_code& ec) {
    s.socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
}

namespace detail {

// Client disconnects and time-outs are part of normal life; anything else
// is the HTTP layer's own failure and is reported.
inline void report(beast::error_code ec, const char* what) {
    if (ec == net::error::operation_aborted || ec == beast::error::timeout ||
        ec == net::error::eof || ec == http::error::end_of_stream ||
        ec == net::error::connection_reset || ec == net::error::broken_pipe ||
        ec == net::error::not_connected || ec == net::error::bad_descriptor)
        return;
    log_line(std::string("http: ") + what + ": " + ec.message());
}

// Of the transfer codings only chunked, applied once, is understood here:
// the Transfer-Encoding fields, read together as one list (empty elements
// skipped, names in any case), must name it last and only once, or the
// body's end is unknown (400); any coding before it is one we cannot undo
// (501). RFC 9112, 6.1 and 6.3. Returns 0 when the request may be read.
inline unsigned transfer_refusal(const request& r) {
    std::vector<std::string> codings;
    bool present = false;
    for (const auto& [name, value] : r.headers) {
        if (!beast::iequals(name, "Transfer-Encoding")) continue;
        present = true;
        std::string item;
        for (std::size_t i = 0; i <= value.size(); ++i) {
            if (i < value.size() && value[i] != ',') {
                item += value[i];
                continue;
            }
            const std::size_t a = item.find_first_not_of(" \t");
            if (a != std::string::npos)
                codings.push_back(item.substr(a, item.find_last_not_of(" \t") - a + 1));
            item.clear();
        }
    }
    if (!present) return 0;
    std::size_t chunked = 0;
    for (const auto& c : codings) chunked += beast::iequals(c, "chunked");
    if (chunked != 1 || !beast::iequals(codings.back(), "chunked")) return 400;
    return codings.size() == 1 ? 0 : 501;
}

inline bool expects_continue(const request& r) {
    std::string v = r.header("Expect");
    for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v == "100-continue";
}

}  // namespace detail

template <class Stream>
class connection : public std::enable_shared_from_this<connection<Stream>> {
public:
    connection(const service& site, Stream stream) : site_(site), stream_(std::move(stream)) {}

    void start() { read_header(); }

    // Runs on this connection's own thread (the server posts it there).
    void close() {
        beast::error_code ec;
        shutdown_both(stream_, ec);
        stream_.close();
    }

private:
    using clock = std::chrono::steady_clock;
    std::shared_ptr<connection> self() { return this->shared_from_this(); }

    // Between requests: up to the idle time-out for the next first byte.
    void wait_next() {
        if (buffer_.size() > 0) return read_header();
        stream_.expires_after(constants::idle_timeout);
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = self()](beast::error_code ec, std::size_t n) {
                                    if (ec) return self->close();
                                    self->buffer_.commit(n);
                                    self->read_header();
                                });
    }

    void read_header() {
        started_ = clock::now();
        header_.emplace();
        // Beast applies its limit to each part it parses, not to the whole
        // block; it still bounds what is buffered, and on_header counts the
        // block itself.
        header_->header_limit(constants::header_limit);
        // Each endpoint bounds its own body. (An empty optional would compare
        // below every length in this Boost version, so give a number.)
        header_->body_limit(std::numeric_limits<std::uint64_t>::max());
        stream_.expires_after(constants::read_header_timeout);
        http::async_read_header(stream_, buffer_, *header_,
                                [self = self()](beast::error_code ec, std::size_t n) {
                                    self->on_header(ec, n);
                                });
    }

    // `n` is the size of the header block, request line to blank line.
    void on_header(beast::error_code ec, std::size_t n) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout) return close();
        if (ec == http::error::header_limit || (!ec && n > constants::header_limit))
            return refuse(431, "431 Request Header Fields Too Large");
        if (ec) return refuse(400, "400 Bad Request");  // the client's fault, not ours
        if (!take_request()) return refuse(400, "400 Bad Request");
        if (const unsigned status = framing())
            return refuse(status, status == 501 ? "501 Not Implemented" : "400 Bad Request");
        body_.emplace(std::move(*header_));
        header_.reset();
        if (!waits_for_continue()) return read_body();
        if (body_wanted()) return send_continue();
        respond(false);  // answered at once: the body is never asked for
    }

    // Copies the request line and the fields; false when the request names
    // its host badly: a malformed target, or more than one Host field,
    // which leaves open which host it is for (RFC 9112, 3.2).
    bool take_request() {
        const auto& h = header_->get();
        req_ = request{};
        req_.method = std::string(h.method_string());
        std::string authority;
        if (!split_target(std::string(h.target()), req_.path, req_.query, authority))
            return false;
        if (h.count(http::field::host) > 1) return false;
        for (const auto& field : h) {
            // A target in absolute form names the host itself, and the Host
            // field then counts for nothing (RFC 9112, 3.2.2).
            if (!authority.empty() && field.name() == http::field::host) continue;
            req_.headers.emplace_back(std::string(field.name_string()),
                                      std::string(field.value()));
        }
        if (!authority.empty()) req_.headers.emplace_back("Host", authority);
        keep_alive_ = h.keep_alive();
        version_ = h.version();
        limit_ = site_.limit(req_.path);
        return true;
    }

    // 0, or the status that refuses the request's framing. A body whose end
    // is unknown, read as empty, would pass for the next request; one in a
    // coding we don't undo would reach the handler still coded. The parser
    // must agree that the body is chunked, or it would read it otherwise.
    unsigned framing() const {
        const unsigned status = detail::transfer_refusal(req_);
        if (status == 0 && header_->get().count(http::field::transfer_encoding) > 0 &&
            !header_->chunked())
            return 400;
        return status;
    }

    // A client that sends "Expect: 100-continue" holds its body back until
    // asked for it. HTTP/1.0 knows no 100 Continue: such a client sends its
    // body anyway, and the expectation is ignored.
    bool waits_for_continue() const {
        return !body_->is_done() && version_ >= 11 && detail::expects_continue(req_);
    }

    // The body is asked for only where it will be read: under our own Host,
    // and not declared longer than the endpoint takes.
    bool body_wanted() const {
        if (req_.header("Host") != site_.addr) return false;
        const auto declared = body_->content_length();
        return !declared || *declared <= limit_;
    }

    void send_continue() {
        static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
        stream_.expires_at(started_ + constants::read_timeout);
        net::async_write(stream_, net::buffer(cont),
                         [self = self()](beast::error_code ec, std::size_t) {
                             if (ec) return self->close();
                             self->read_body();
                         });
    }

    void read_body() {
        if (req_.body.size() > limit_) {
            req_.body.resize(limit_);
            return respond(false);
        }
        if (body_->is_done()) return respond(true);
        body_->get().body().data = chunk_.data();
        body_->get().body().size = chunk_.size();
        stream_.expires_at(started_ + constants::read_timeout);
        http::async_read_some(stream_, buffer_, *body_,
                              [self = self()](beast::error_code ec, std::size_t) {
                                  if (ec == http::error::need_buffer) ec = {};
                                  auto& b = self->body_->get().body();
                                  self->req_.body.append(self->chunk_.data(),
                                                         self->chunk_.size() - b.size);
                                  if (ec == beast::error::timeout) return self->close();
                                  // A broken or cut-short body is no request:
                                  // the handler never sees it.
                                  if (ec) return self->refuse(400, "400 Bad Request");
                                  self->read_body();
                              });
    }

    // `complete` is false when the body was not read to its end (longer
    // than the endpoint's limit, or answered before it was sent).
    void respond(bool complete) {
        req_.body_complete = complete;
        // An unread rest of the body is still on the wire: no keep-alive.
        if (!complete) keep_alive_ = false;
        reply w;
        try {
            site_.handler(w, req_);
        } catch (const std::exception& e) {
            log_line(std::string("http: panic serving ") + req_.path + ": " + e.what());
            return close();
        }
        res_ = {};
        res_.version(version_);
        res_.result(static_cast<unsigned>(w.status));
        for (auto& [name, value] : w.headers) res_.set(name, value);
        if (req_.method == "HEAD") {
            res_.content_length(w.body.size());
        } else {
            res_.body() = std::move(w.body);
            res_.prepare_payload();
        }
        res_.keep_alive(keep_alive_);
        write();
    }

    // The HTTP layer's own answer to a request it could not read.
    void refuse(unsigned status, const char* text) {
        res_ = {};
        res_.version(11);
        res_.result(status);
        res_.set(http::field::content_type, "text/plain; charset=utf-8");
        res_.body() = text;
        res_.prepare_payload();
        res_.keep_alive(false);
        keep_alive_ = false;
        write();
    }

    void write() {
        stream_.expires_after(constants::write_timeout);
        http::async_write(stream_, res_, [self = self()](beast::error_code ec, std::size_t) {
            if (ec) {
                detail::report(ec, "write");
                return self->close();
            }
            if (!self->keep_alive_) return self->linger();
            self->body_.reset();
            self->wait_next();
        });
    }

    // Closing with unread bytes (the rest of a refused request) would reset
    // the connection, and a reset can make the client drop the reply it has
    // not read yet; Windows does. So end our side, read and discard what
    // still comes for a short while, then close.
    void linger() {
        beast::error_code ec;
        shutdown_send(stream_, ec);
        if (ec) return close();
        drained_ = 0;
        stream_.expires_after(constants::linger_time);
        drain();
    }

    void drain() {
        stream_.async_read_some(net::buffer(chunk_),
                                [self = self()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ >= constants::linger_bytes)
                                        return self->close();
                                    self->drain();
                                });
    }

    using request_head = http::request_parser<http::empty_body>;
    using request_body = http::request_parser<http::buffer_body>;

    const service& site_;
    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<request_head> header_;
    std::optional<request_body> body_;
    std::array<char, 16384> chunk_{};
    http::response<http::string_body> res_;
    request req_;
    clock::time_point started_;
    std::size_t limit_ = 0;
    std::size_t drained_ = 0;
    unsigned version_ = 11;
    bool keep_alive_ = false;
};

}  // namespace http_server
