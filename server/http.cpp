#include "http.h"

#include "connection.h"
#include "constants.h"
#include "log.h"
#include "platform.h"

#include <boost/asio/post.hpp>

#include <thread>

namespace http_server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

bool split_target(const std::string& target, std::string& path, std::string& query,
                  std::string& authority) {
    std::string rest = target;
    authority.clear();
    // Absolute form: the authority apart, then the path.
    for (const char* scheme : {"http://", "https://"}) {
        std::size_t n = std::char_traits<char>::length(scheme);
        if (rest.compare(0, n, scheme) == 0) {
            std::size_t slash = rest.find_first_of("/?", n);
            authority = rest.substr(n, slash == std::string::npos ? slash : slash - n);
            // No host at all ("http:///path") names none: never ours.
            if (authority.empty()) return false;
            rest = slash == std::string::npos ? "/" : rest.substr(slash);
            if (rest[0] == '?') rest = "/" + rest;
            break;
        }
    }
    std::size_t q = rest.find('?');
    query = q == std::string::npos ? "" : rest.substr(q + 1);
    return percent_decode(std::string_view(rest).substr(0, q), path, false);
}

server::server(handler_fn handler, body_limit_fn limit)
    : site_{std::move(handler), std::move(limit), ""}, acceptor_(ioc_) {}

server::~server() = default;

std::string server::listen() {
    tcp::endpoint at(net::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(at.protocol());
    // The browser we start must not hold our port once we are gone.
    platform::no_inherit(acceptor_.native_handle());
    acceptor_.bind(at);
    acceptor_.listen(net::socket_base::max_listen_connections);
    site_.addr = "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    return site_.addr;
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
    std::shared_ptr<tcp_connection> conn;
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Beyond the cap the socket is closed as it goes out of scope.
        if (closed_ || conns_.size() >= constants::max_connections) return;
        conn = std::make_shared<tcp_connection>(site_, beast::tcp_stream(std::move(socket)));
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
        std::weak_ptr<tcp_connection> weak = entry.second.conn;
        net::post(*ctx, [weak] {
            if (auto c = weak.lock()) c->close();
        });
    }
}

}  // namespace http_server
