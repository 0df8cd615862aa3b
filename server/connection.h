// One HTTP/1.1 connection: reads requests, hands them to the handler and
// writes the replies, each phase an asynchronous operation with its own
// deadline, the whole a chain of completion handlers on the stream's
// executor (a strand of the server's one event loop), so that it holds no
// thread while it waits. A request that may block is handed to the
// service's worker pool and the chain resumes on the strand when it is
// answered. The server runs it over a TCP stream; the fuzzer runs it over
// an in-memory stream.
//
// What the stream must offer besides asynchronous reading and writing and
// `get_executor()`: a `read_some(buffers, ec)` and a `write_some(buffers,
// ec)` that never block (a socket in non-blocking mode), and the free
// functions `shutdown_send(stream, ec)`, `shutdown_both(stream, ec)` and
// `close_stream(stream)`, found by argument-dependent lookup. The
// deadlines are the connection's own.
#pragma once

#include "constants.h"
#include "http.h"
#include "log.h"
#include "platform.h"

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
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

inline void shutdown_send(tcp_socket& s, beast::error_code& ec) {
    s.shutdown(net::socket_base::shutdown_send, ec);
}

inline void shutdown_both(tcp_socket& s, beast::error_code& ec) {
    s.shutdown(net::socket_base::shutdown_both, ec);
}

inline void close_stream(tcp_socket& s) {
    beast::error_code ec;
    s.close(ec);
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

// A reply's header block, as Beast's serializer writes it: the status
// line, the handler's fields in order, then Content-Length and, where the
// version's default is not what happens, Connection. The HTTP layer owns
// the framing: a handler's own Content-Length or Connection is left out.
inline void write_head(std::string& out, unsigned version, unsigned status,
                       const std::vector<std::pair<std::string, std::string>>& fields,
                       std::size_t length, bool keep_alive) {
    out.assign("HTTP/1.1 200 ");
    out[5] = static_cast<char>('0' + version / 10 % 10);
    out[7] = static_cast<char>('0' + version % 10);
    out[9] = static_cast<char>('0' + status / 100 % 10);
    out[10] = static_cast<char>('0' + status / 10 % 10);
    out[11] = static_cast<char>('0' + status % 10);
    out.append(http::obsolete_reason(static_cast<http::status>(status)));
    out.append("\r\n");
    for (const auto& [name, value] : fields) {
        if (beast::iequals(name, "Content-Length") || beast::iequals(name, "Connection"))
            continue;
        out.append(name).append(": ").append(value).append("\r\n");
    }
    out.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
    if (version >= 11 && !keep_alive) out.append("Connection: close\r\n");
    if (version < 11 && keep_alive) out.append("Connection: keep-alive\r\n");
    out.append("\r\n");
}

// Asio's async_write would hand the kernel 64 KiB at a time; a reply goes
// in as few calls as the socket takes.
inline std::size_t whole(const beast::error_code& ec, std::size_t) {
    return ec ? 0 : std::numeric_limits<std::size_t>::max();
}

// A completion handler that is the next step of its connection's chain.
// Asio then runs it on the thread that started the operation, right after
// the step that started it, when the operation completes at once (a reply
// the socket takes whole); otherwise it would queue it for the whole pool
// and wake another thread to take it, for every request.
template <class F>
struct step {
    F f;
    template <class... Args>
    void operator()(Args&&... args) {
        f(std::forward<Args>(args)...);
    }
    friend bool asio_handler_is_continuation(step*) { return true; }
};

template <class F>
step<std::decay_t<F>> next(F&& f) {
    return {std::forward<F>(f)};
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
    using executor_type = typename Stream::executor_type;

    connection(const service& site, Stream stream)
        : site_(site),
          stream_(std::move(stream)),
          executor_(stream_.get_executor()),
          timer_(executor_) {}

    ~connection() {
        if (tracker_ != nullptr) tracker_->ended(id_);
    }

    // The server's table entry, told of the first authorized request and
    // of the end. Set before start().
    void track(tracker* t, std::uint64_t id) {
        tracker_ = t;
        id_ = id;
    }

    const executor_type& executor() const { return executor_; }

    // Runs on the connection's executor. What a new connection has sent
    // already is read at once: a request is then answered, and a client
    // that is gone already closed, without a deadline set or a turn of the
    // event loop, which would cost a flood of such clients more than all
    // the rest.
    void start() {
        beast::error_code ec;
        buffer_.commit(stream_.read_some(buffer_.prepare(read_size), ec));
        if (ec == net::error::eof || ec == net::error::connection_reset) return close();
        read_header();
    }

    // Runs on the connection's executor.
    void close() {
        closed_ = true;
        timer_.cancel();
        beast::error_code ec;
        shutdown_both(stream_, ec);
        close_stream(stream_);
    }

    // Closes from any thread.
    void close_soon() {
        net::post(executor_, [self = self()] { self->close(); });
    }

private:
    using clock = std::chrono::steady_clock;
    std::shared_ptr<connection> self() { return this->shared_from_this(); }

    // Between requests: up to the idle time-out for the next first byte.
    void wait_next() {
        if (buffer_.size() > 0) return read_header();
        chunk_.reset();  // an idle connection keeps no more than its read buffer
        expire_at(clock::now() + constants::idle_timeout);
        stream_.async_read_some(buffer_.prepare(read_size),
                                detail::next([self = self()](beast::error_code ec, std::size_t n) {
                                    if (ec) return self->close();
                                    self->buffer_.commit(n);
                                    self->read_header();
                                }));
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
        // A request usually comes whole with its first bytes: parsed here,
        // it is answered without another turn of the event loop.
        header_used_ = 0;
        if (buffer_.size() > 0) {
            beast::error_code ec;
            header_used_ = header_->put(buffer_.data(), ec);
            buffer_.consume(header_used_);
            if (ec != http::error::need_more) return on_header(ec, header_used_);
        }
        expire_at(started_ + constants::read_header_timeout);
        http::async_read_header(stream_, buffer_, *header_,
                                detail::next([self = self()](beast::error_code ec, std::size_t n) {
                                    self->on_header(ec, self->header_used_ + n);
                                }));
    }

    // `n` is the size of the header block, request line to blank line.
    void on_header(beast::error_code ec, std::size_t n) {
        if (ec == http::error::end_of_stream || timed_out_) return close();
        if (ec == http::error::header_limit || (!ec && n > constants::header_limit))
            return refuse(431, "431 Request Header Fields Too Large");
        if (ec) return refuse(400, "400 Bad Request");  // the client's fault, not ours
        if (!take_request()) return refuse(400, "400 Bad Request");
        if (const unsigned status = framing())
            return refuse(status, status == 501 ? "501 Not Implemented" : "400 Bad Request");
        body_.emplace(std::move(*header_));
        header_.reset();
        // A body that the handler will not read is not waited for: the
        // header alone decides the answer, and the connection then closes
        // with the body unread. A stranger's body is never held.
        if (!body_->is_done() && !admitted()) return respond(false);
        if (!waits_for_continue()) return read_body();
        if (within_limit()) return send_continue();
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
        // HTTP/1.0 knows no Transfer-Encoding: whoever passed the message on
        // may have framed it otherwise. Answered, then closed (RFC 9112, 6.1).
        if (version_ < 11 && h.count(http::field::transfer_encoding) > 0) keep_alive_ = false;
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

    // Whether the handler reads this request's body, by its header alone.
    bool admitted() const { return site_.wants_body(req_); }

    // The body is asked for only when it is not declared longer than the
    // endpoint takes.
    bool within_limit() const {
        const auto declared = body_->content_length();
        return !declared || *declared <= limit_;
    }

    void send_continue() {
        static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
        expire_at(started_ + constants::read_timeout);
        net::async_write(stream_, net::buffer(cont),
                         detail::next([self = self()](beast::error_code ec, std::size_t) {
                             if (ec) return self->close();
                             self->read_body();
                         }));
    }

    void read_body() {
        if (req_.body.size() > limit_) {
            req_.body.resize(limit_);
            return respond(false);
        }
        if (body_->is_done()) return respond(true);
        body_->get().body().data = chunk();
        body_->get().body().size = chunk_size;
        expire_at(started_ + constants::read_timeout);
        http::async_read_some(stream_, buffer_, *body_,
                              detail::next([self = self()](beast::error_code ec, std::size_t) {
                                  if (ec == http::error::need_buffer) ec = {};
                                  auto& b = self->body_->get().body();
                                  self->req_.body.append(self->chunk(), chunk_size - b.size);
                                  if (self->timed_out_) return self->close();
                                  // A broken or cut-short body is no request:
                                  // the handler never sees it.
                                  if (ec) return self->refuse(400, "400 Bad Request");
                                  self->read_body();
                              }));
    }

    // `complete` is false when the body was not read to its end (longer
    // than the endpoint's limit, or answered before it was sent).
    void respond(bool complete) {
        // No deadline while the request is answered, on a worker above all.
        expire_at(clock::time_point::max());
        req_.body_complete = complete;
        // An unread rest of the body is still on the wire: no keep-alive.
        if (!complete) keep_alive_ = false;
        if (!site_.offload || !site_.blocking || !site_.blocking(req_)) {
            if (answer()) return send_answer();
            return close();
        }
        // Nothing else runs on this connection until the job posts back.
        const bool queued = site_.offload([self = self()] {
            const bool answered = self->answer();
            net::post(self->executor_, [self, answered] {
                if (answered) return self->send_answer();
                self->close();
            });
        });
        if (!queued) refuse(503, "503 Service Unavailable");
    }

    // Runs the handler into `answer_`; false when it failed, and the
    // connection is then closed without a reply.
    bool answer() {
        answer_ = reply{};
        try {
            site_.handler(answer_, req_);
        } catch (const std::exception& e) {
            log_parts({"http: panic serving ", req_.path, ": ", e.what()});
            return false;
        }
        if (answer_.authorized && !trusted_) {
            trusted_ = true;
            if (tracker_ != nullptr) tracker_->authorized(id_);
        }
        return true;
    }

    void send_answer() {
        owned_ = std::move(answer_.body);
        const std::string_view bytes =
            answer_.constant.empty() ? std::string_view(owned_) : answer_.constant;
        detail::write_head(head_, version_, static_cast<unsigned>(answer_.status),
                           answer_.headers, bytes.size(), keep_alive_);
        answer_ = reply{};
        body_out_ = req_.method == "HEAD" ? std::string_view() : bytes;
        write();
    }

    // The HTTP layer's own answer to a request it could not read.
    void refuse(unsigned status, const char* text) {
        static const std::vector<std::pair<std::string, std::string>> fields = {
            {"Content-Type", "text/plain; charset=utf-8"}};
        body_out_ = text;
        detail::write_head(head_, 11, status, fields, body_out_.size(), false);
        keep_alive_ = false;
        write();
    }

    // The header block and the body go out together, the body from where
    // it lies. Most replies fit in the socket's buffer and are written at
    // once, without a turn of the event loop; the rest goes when the socket
    // takes it, before the write time-out. A request already buffered
    // behind this one waits for that turn, so that a client that sends many
    // at once never deepens the stack.
    void write() {
        const std::array<net::const_buffer, 2> bytes = {
            net::buffer(head_), net::buffer(body_out_.data(), body_out_.size())};
        beast::buffers_suffix<std::array<net::const_buffer, 2>> rest(bytes);
        if (buffer_.size() == 0) {
            beast::error_code ec;
            rest.consume(stream_.write_some(bytes, ec));
            if (ec == net::error::would_block) ec = {};
            if (ec || beast::buffer_bytes(rest) == 0) return written(ec);
        }
        expire_at(clock::now() + constants::write_timeout);
        net::async_write(stream_, rest, detail::whole,
                         detail::next([self = self()](beast::error_code ec, std::size_t) {
                             self->written(ec);
                         }));
    }

    void written(beast::error_code ec) {
        sent();
        if (ec) {
            detail::report(ec, "write");
            return close();
        }
        if (!keep_alive_) return linger();
        body_.reset();
        wait_next();
    }

    // A large reply's bytes go back to the system as soon as it is sent:
    // the allocator would keep them for a reuse that may never come.
    void sent() {
        body_out_ = {};
        if (owned_.capacity() < constants::large_reply) return owned_.clear();
        std::string().swap(owned_);
        platform::release_memory();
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
        expire_at(clock::now() + constants::linger_time);
        drain();
    }

    // Into the read buffer, which is no longer needed: a crowd of refused
    // uploads then takes no more memory than their requests' heads did.
    void drain() {
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(read_size),
                                detail::next([self = self()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ >= constants::linger_bytes)
                                        return self->close();
                                    self->drain();
                                }));
    }

    // The deadlines. One timer per connection, never cancelled on the way
    // of a request: a phase only sets `deadline_`. The timer wakes at
    // `armed_`, never after the deadline, and then either ends the
    // connection or sleeps on. Only a deadline earlier than `armed_` re-arms
    // it, and since a wake arms it at most a write time-out ahead, neither
    // a reply nor the idle wait after it ever does.
    void expire_at(clock::time_point t) {
        deadline_ = t;
        if (t < armed_ && !closed_) arm(t);
    }

    void arm(clock::time_point t) {
        armed_ = t;
        timer_.expires_at(t);  // a wait still pending completes as cancelled
        timer_.async_wait([weak = std::weak_ptr<connection>(self())](beast::error_code ec) {
            if (ec) return;  // re-armed or closed
            if (auto self = weak.lock()) self->on_timer();
        });
    }

    void on_timer() {
        if (closed_) return;
        const auto now = clock::now();
        if (now < deadline_) return arm(std::min(deadline_, now + constants::write_timeout));
        // The operation pending completes as cancelled and sees this.
        timed_out_ = true;
        close();
    }

    // Where a body is read; made when first needed and given up while the
    // connection is idle.
    static constexpr std::size_t chunk_size = 16384;
    static constexpr std::size_t read_size = 4096;  // a first read of a request
    char* chunk() {
        if (!chunk_) chunk_.reset(new char[chunk_size]);
        return chunk_.get();
    }

    using request_head = http::request_parser<http::empty_body>;
    using request_body = http::request_parser<http::buffer_body>;

    const service& site_;
    Stream stream_;
    executor_type executor_;
    net::basic_waitable_timer<clock, net::wait_traits<clock>, executor_type> timer_;
    clock::time_point deadline_ = clock::time_point::max();
    clock::time_point armed_ = clock::time_point::max();
    bool timed_out_ = false;
    bool closed_ = false;
    tracker* tracker_ = nullptr;
    std::uint64_t id_ = 0;
    beast::flat_buffer buffer_;
    std::optional<request_head> header_;
    std::optional<request_body> body_;
    std::unique_ptr<char[]> chunk_;
    request req_;
    reply answer_;
    // The reply's bytes when they are not constant ones; the body spans
    // them or the constant bytes.
    std::string owned_;
    std::string_view body_out_;
    std::string head_;
    clock::time_point started_;
    std::size_t limit_ = 0;
    std::size_t header_used_ = 0;  // of the header block, parsed before it was read on
    std::size_t drained_ = 0;
    unsigned version_ = 11;
    bool keep_alive_ = false;
    bool trusted_ = false;  // has made an authorized request
};

}  // namespace http_server
