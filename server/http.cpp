#include "http.h"

#include "constants.h"
#include "log.h"
#include "platform.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

namespace http_server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// Client disconnects and time-outs are part of normal life; anything else
// is the HTTP layer's own failure and is reported.
void report(beast::error_code ec, const char* what) {
    if (ec == net::error::operation_aborted || ec == beast::error::timeout ||
        ec == net::error::eof || ec == http::error::end_of_stream ||
        ec == net::error::connection_reset || ec == net::error::broken_pipe ||
        ec == net::error::not_connected || ec == net::error::bad_descriptor)
        return;
    log_line(std::string("http: ") + what + ": " + ec.message());
}

bool expects_continue(const request& r) {
    std::string v = r.header("Expect");
    for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v == "100-continue";
}

}  // namespace

bool split_target(const std::string& target, std::string& path, std::string& query) {
    std::string rest = target;
    // Absolute form: drop scheme and authority, keep the path.
    for (const char* scheme : {"http://", "https://"}) {
        std::size_t n = std::char_traits<char>::length(scheme);
        if (rest.compare(0, n, scheme) == 0) {
            std::size_t slash = rest.find_first_of("/?", n);
            rest = slash == std::string::npos ? "/" : rest.substr(slash);
            if (rest[0] == '?') rest = "/" + rest;
            break;
        }
    }
    std::size_t q = rest.find('?');
    query = q == std::string::npos ? "" : rest.substr(q + 1);
    return percent_decode(std::string_view(rest).substr(0, q), path, false);
}

class connection : public std::enable_shared_from_this<connection> {
public:
    connection(server& owner, tcp::socket socket) : owner_(owner), stream_(std::move(socket)) {}

    void start() { read_header(); }

    // Runs on this connection's own thread, posted there by server::close.
    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

private:
    using clock = std::chrono::steady_clock;

    // Between requests: up to the idle time-out for the next first byte.
    void wait_next() {
        if (buffer_.size() > 0) return read_header();
        stream_.expires_after(constants::idle_timeout);
        stream_.async_read_some(
            buffer_.prepare(4096),
            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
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
        http::async_read_header(
            stream_, buffer_, *header_,
            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                self->on_header(ec, n);
            });
    }

    // `n` is the size of the header block, request line to blank line.
    void on_header(beast::error_code ec, std::size_t n) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout) return close();
        if (ec == http::error::header_limit || (!ec && n > constants::header_limit))
            return refuse(431, "431 Request Header Fields Too Large");
        if (ec) return refuse(400, "400 Bad Request");  // the client's fault, not ours
        if (!take_request() || !framed()) return refuse(400, "400 Bad Request");
        body_.emplace(std::move(*header_));
        header_.reset();
        if (!waits_for_continue()) return read_body();
        if (body_wanted()) return send_continue();
        respond(false);  // answered at once: the body is never asked for
    }

    // Copies the request line and the fields; false when the target is
    // malformed.
    bool take_request() {
        const auto& h = header_->get();
        req_ = request{};
        req_.method = std::string(h.method_string());
        if (!split_target(std::string(h.target()), req_.path, req_.query)) return false;
        for (const auto& field : h)
            req_.headers.emplace_back(std::string(field.name_string()),
                                      std::string(field.value()));
        keep_alive_ = h.keep_alive();
        version_ = h.version();
        limit_ = owner_.limit_(req_.path);
        return true;
    }

    // A Transfer-Encoding whose last coding is not chunked leaves the body's
    // end unknown: read as empty, its bytes would pass for the next request.
    bool framed() const {
        return header_->get().count(http::field::transfer_encoding) == 0 || header_->chunked();
    }

    // A client that sends "Expect: 100-continue" holds its body back until
    // asked for it. HTTP/1.0 knows no 100 Continue: such a client sends its
    // body anyway, and the expectation is ignored.
    bool waits_for_continue() const {
        return !body_->is_done() && version_ >= 11 && expects_continue(req_);
    }

    // The body is asked for only where it will be read: under our own Host,
    // and not declared longer than the endpoint takes.
    bool body_wanted() const {
        if (req_.header("Host") != owner_.addr_) return false;
        const auto declared = body_->content_length();
        return !declared || *declared <= limit_;
    }

    void send_continue() {
        static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
        stream_.expires_at(started_ + constants::read_timeout);
        net::async_write(stream_, net::buffer(cont),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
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
        http::async_read_some(
            stream_, buffer_, *body_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec == http::error::need_buffer) ec = {};
                auto& b = self->body_->get().body();
                self->req_.body.append(self->chunk_.data(), self->chunk_.size() - b.size);
                if (ec == beast::error::timeout) return self->close();
                // A broken or cut-short body is no request: the handler
                // never sees it.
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
            owner_.handler_(w, req_);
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
        http::async_write(stream_, res_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  report(ec, "write");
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
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return close();
        drained_ = 0;
        stream_.expires_after(constants::linger_time);
        drain();
    }

    void drain() {
        stream_.async_read_some(
            net::buffer(chunk_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                self->drained_ += n;
                if (ec || self->drained_ >= constants::linger_bytes) return self->close();
                self->drain();
            });
    }

    server& owner_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> header_;
    std::optional<http::request_parser<http::buffer_body>> body_;
    std::array<char, 16384> chunk_{};
    http::response<http::string_body> res_;
    request req_;
    clock::time_point started_;
    std::size_t limit_ = 0;
    std::size_t drained_ = 0;
    unsigned version_ = 11;
    bool keep_alive_ = false;
};

server::server(handler_fn handler, body_limit_fn limit)
    : handler_(std::move(handler)), limit_(std::move(limit)), acceptor_(ioc_) {}

server::~server() = default;

std::string server::listen() {
    tcp::endpoint at(net::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(at.protocol());
    // The browser we start must not hold our port once we are gone.
    platform::no_inherit(acceptor_.native_handle());
    acceptor_.bind(at);
    acceptor_.listen(net::socket_base::max_listen_connections);
    addr_ = "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    return addr_;
}

void server::serve() {
    accept();
    for (;;) {
        try {
            ioc_.run();
            return;
        } catch (const std::exception& e) {
            // Asio's own failure on the accept path (the handlers catch
            // theirs). The pending accept may be lost with it: arm another;
            // two at once would do no harm.
            starved(std::string("accept: ") + e.what());
            if (closed()) return;
            std::this_thread::sleep_for(constants::accept_backoff);
            accept();
        }
    }
}

// Arms the next accept, onto a fresh context for the connection's thread.
// Out of descriptors or memory, the context can't be made: wait, try again.
void server::accept() {
    while (!closed()) {
        try {
            auto ctx = std::make_shared<net::io_context>();
            acceptor_.async_accept(*ctx, [this, ctx](beast::error_code ec, tcp::socket socket) {
                on_accept(ec, std::move(socket), ctx);
            });
            return;
        } catch (const std::exception& e) {
            starved(std::string("accept: ") + e.what());
            std::this_thread::sleep_for(constants::accept_backoff);
        }
    }
}

void server::on_accept(beast::error_code ec, tcp::socket socket, const context_ptr& ctx) {
    if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec == net::error::connection_aborted) {
        // The client gave up while it waited in the queue.
    } else if (ec) {
        // Usually out of descriptors: the connection waits in the queue.
        starved("accept: " + ec.message());
        std::this_thread::sleep_for(constants::accept_backoff);
    } else {
        try {
            start_connection(std::move(socket), ctx);
            starved_ = false;
        } catch (const std::exception& e) {
            starved(std::string("connection dropped: ") + e.what());
        }
    }
    accept();
}

void server::start_connection(tcp::socket socket, const context_ptr& ctx) {
    platform::no_inherit(socket.native_handle());
    std::shared_ptr<connection> conn;
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Beyond the cap the socket is closed as it goes out of scope.
        if (closed_ || conns_.size() >= constants::max_connections) return;
        conn = std::make_shared<connection>(*this, std::move(socket));
        id = next_++;
        conns_.emplace(id, live{conn, ctx});
    }
    try {
        std::thread([this, id, ctx, conn]() mutable {
            try {
                conn->start();
                conn.reset();  // the connection lives on in its pending operations
                ctx->run();
            } catch (const std::exception& e) {
                log_line(std::string("http: connection: ") + e.what());
            }
            forget(id);
        }).detach();
    } catch (...) {
        forget(id);
        throw;
    }
}

// Reports the first of a run of failures to take on a connection; the
// rest would say the same, ten times a second.
void server::starved(const std::string& what) {
    if (!starved_) log_line("http: " + what);
    starved_ = true;
}

bool server::closed() {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
}

void server::forget(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mu_);
    conns_.erase(id);
}

void server::close() {
    net::post(ioc_, [this] {
        beast::error_code ec;
        acceptor_.close(ec);
    });
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    for (const auto& entry : conns_) {
        auto ctx = entry.second.ctx.lock();
        if (!ctx) continue;
        std::weak_ptr<connection> weak = entry.second.conn;
        net::post(*ctx, [weak] {
            if (auto c = weak.lock()) c->close();
        });
    }
}

}  // namespace http_server
