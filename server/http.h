// The HTTP/1.1 server: one event loop run by a small fixed pool of
// threads, every connection a chain of asynchronous operations on it (one
// descriptor and no thread each), and a bounded pool of worker threads for
// the requests whose answer can block.
#pragma once

#include "reply.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace http_server {

using handler_fn = std::function<void(reply&, const request&)>;
using body_limit_fn = std::function<std::size_t(const std::string& path)>;
using blocking_fn = std::function<bool(const request&)>;
using wants_body_fn = std::function<bool(const request&)>;
// Runs a job on another thread; false when it can take no more.
using offload_fn = std::function<bool(std::function<void()>)>;

// What every connection of a server shares.
struct service {
    handler_fn handler;
    body_limit_fn limit;  // the body limit of the endpoint a path names
    std::string addr;     // "127.0.0.1:<port>", the one Host that requests may name
    // A request for which `blocking` holds is answered through `offload`
    // (where both are set), so that the event loop never waits for it.
    blocking_fn blocking;
    offload_fn offload;
    // Whether the handler reads the body of a request with this header;
    // any other request is answered without its body, then closed.
    wants_body_fn wants_body;
};

// What a connection tells the table of the server that keeps it.
class tracker {
public:
    virtual void authorized(std::uint64_t id) = 0;  // its first authorized request
    virtual void ended(std::uint64_t id) = 0;       // the connection is gone

protected:
    ~tracker() = default;
};

template <class Stream>
class connection;

// How many connections may be open at once when `descriptors` may be
// (nullopt: no limit worth counting).
std::size_t connection_cap(std::optional<std::uint64_t> descriptors);

// Each connection runs on a strand of the one event loop, named by its
// concrete type: a type-erased executor costs a virtual call and an
// allocation at every step of every request.
using strand_type = boost::asio::strand<boost::asio::io_context::executor_type>;
using tcp_socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, strand_type>;

class server : private tracker {
public:
    server(handler_fn handler, body_limit_fn limit, blocking_fn blocking, wants_body_fn wants_body);
    ~server();

    // Opens the listener on 127.0.0.1 with a port the system chooses and
    // returns "127.0.0.1:<port>", the one Host that requests may name.
    // Throws std::exception on failure.
    std::string listen();
    // Serves on `threads` threads (those that can be made, at least one)
    // and returns. Failures to take on a connection (out of descriptors or
    // memory) drop that connection only. Throws std::exception when no
    // thread can be made.
    void start(unsigned threads);
    // Sets how many connections may be open at once (at first
    // connection_cap(nullopt)). Beyond it, a new connection displaces the
    // oldest one that has never made an authorized request, or is closed.
    void limit(std::size_t cap);
    // Closes the listener and every open connection, and returns once they
    // are closed or `grace` has passed. Safe from any thread; running
    // requests are not waited for.
    void close(std::chrono::milliseconds grace);

private:
    using tcp_connection = connection<tcp_socket>;

    void run();
    void accept();
    void retry_accept();
    void on_accept(boost::system::error_code ec, tcp_socket socket);
    // Whether accepting goes on after it failed with `ec`.
    bool survivable(boost::system::error_code ec);
    // Starts the group's connections on a thread of the pool, and empties it.
    void hand_over(std::vector<tcp_socket>& group);
    void begin(tcp_socket socket);
    void start_connection(tcp_socket socket);
    // Takes the oldest connection that never made an authorized request out
    // of the table; true when it made room. Called with mu_ held.
    bool displace_locked(std::shared_ptr<tcp_connection>& victim);
    void displace();
    // Whether memory is to be given back now, once connections have gone;
    // may set the timer to do it later. Called with mu_ held.
    bool trim_due_locked();
    void starved(const char* what, const char* why) noexcept;
    bool offload(std::function<void()> job);

    void authorized(std::uint64_t id) override;
    void ended(std::uint64_t id) override;

    service site_;
    boost::asio::io_context ioc_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    // The listener and its retry timer share a strand: accepts complete on
    // any thread of the pool.
    boost::asio::strand<boost::asio::io_context::executor_type> accept_strand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer backoff_;
    std::atomic<bool> starved_{false};  // the last attempt to take on a connection failed

    boost::asio::thread_pool workers_;
    std::atomic<std::size_t> queued_{0};  // jobs given to the workers and not yet done

    boost::asio::steady_timer trim_timer_;  // touched with mu_ held

    std::mutex mu_;  // guards the table and the trim: the members below
    std::map<std::uint64_t, std::weak_ptr<tcp_connection>> conns_;  // by age, oldest first
    std::set<std::uint64_t> untrusted_;  // those that never made an authorized request
    std::uint64_t next_ = 0;
    std::size_t peak_ = 0;  // the most open at once since memory was last given back
    std::chrono::steady_clock::time_point trimmed_at_;  // when it was
    bool trim_waits_ = false;  // the timer will give it back
    std::size_t cap_;
    bool closed_ = false;
};

// Splits a request target into the percent-decoded path, the raw query and,
// for a target in absolute form ("http://host/path"), the authority it
// names (else ""); false when the target is malformed.
bool split_target(const std::string& target, std::string& path, std::string& query,
                  std::string& authority);

}  // namespace http_server
