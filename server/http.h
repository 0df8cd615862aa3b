// The HTTP/1.1 server: one thread per connection, each with its own
// io_context so that every phase runs as an asynchronous operation with a
// deadline (blocking Beast calls have no time-outs).
#pragma once

#include "reply.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace http_server {

using handler_fn = std::function<void(reply&, const request&)>;
using body_limit_fn = std::function<std::size_t(const std::string& path)>;

// What every connection of a server shares.
struct service {
    handler_fn handler;
    body_limit_fn limit;  // the body limit of the endpoint a path names
    std::string addr;     // "127.0.0.1:<port>", the one Host that requests may name
};

template <class Stream>
class connection;

class server {
public:
    server(handler_fn handler, body_limit_fn limit);
    ~server();

    // Opens the listener on 127.0.0.1 with a port the system chooses and
    // returns "127.0.0.1:<port>", the one Host that requests may name.
    // Throws std::exception on failure.
    std::string listen();
    // Serves until close() is called. Failures to take on a connection
    // (out of descriptors, memory or threads) drop that connection only.
    void serve();
    // Closes the listener and every open connection at once. Safe from any
    // thread; running requests are not waited for.
    void close();

private:
    using tcp_connection = connection<boost::beast::tcp_stream>;
    using context_ptr = std::shared_ptr<boost::asio::io_context>;
    struct live {
        std::weak_ptr<tcp_connection> conn;
        std::weak_ptr<boost::asio::io_context> ctx;
    };

    void accept();
    void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket,
                   const context_ptr& ctx);
    void start_connection(boost::asio::ip::tcp::socket socket, const context_ptr& ctx);
    void starved(const std::string& what);
    bool closed();
    void forget(std::uint64_t id);

    service site_;
    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::acceptor acceptor_;
    bool starved_ = false;  // the last attempt to take on a connection failed

    std::mutex mu_;  // guards conns_, next_ and closed_
    std::map<std::uint64_t, live> conns_;
    std::uint64_t next_ = 0;
    bool closed_ = false;
};

// Splits a request target into the percent-decoded path, the raw query and,
// for a target in absolute form ("http://host/path"), the authority it
// names (else ""); false when the target is malformed.
bool split_target(const std::string& target, std::string& path, std::string& query,
                  std::string& authority);

}  // namespace http_server
