#include "http.h"

#include "connection.h"
#include "constants.h"
#include "log.h"
#include "platform.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <thread>
#include <vector>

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

std::size_t connection_cap(std::optional<std::uint64_t> descriptors) {
    if (!descriptors) return constants::connection_ceiling;
    const std::uint64_t n = *descriptors;
    // A very low limit: half for the connections, the rest for everything else.
    if (n <= 2 * constants::reserved_descriptors) return n > 2 ? n / 2 : 1;
    const std::uint64_t room = n - constants::reserved_descriptors;
    return room < constants::connection_ceiling ? static_cast<std::size_t>(room)
                                                : constants::connection_ceiling;
}

server::server(handler_fn handler, body_limit_fn limit, blocking_fn blocking,
               wants_body_fn wants_body)
    : site_{std::move(handler), std::move(limit), "", std::move(blocking), {},
            std::move(wants_body)},
      work_(ioc_.get_executor()),
      accept_strand_(ioc_.get_executor()),
      acceptor_(accept_strand_),
      backoff_(accept_strand_),
      workers_(constants::worker_threads),
      trim_timer_(ioc_),
      cap_(connection_cap(std::nullopt)) {
    site_.offload = [this](std::function<void()> job) { return offload(std::move(job)); };
}

server::~server() = default;

std::string server::listen() {
    tcp::endpoint at(net::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(at.protocol());
    // The browser we start must not hold our port once we are gone.
    platform::no_inherit(acceptor_.native_handle());
    acceptor_.bind(at);
    // The longest queue the system allows: a burst that overflows it waits
    // for SYN retransmits, a second and more each.
    acceptor_.listen(platform::listen_backlog());
    // Queued connections are taken in a loop until none is left.
    acceptor_.non_blocking(true);
    site_.addr = "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    return site_.addr;
}

void server::start(unsigned threads) {
    net::post(accept_strand_, [this] { accept(); });
    for (unsigned i = 0; i < threads; ++i) {
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::exception& e) {
            if (i == 0) throw;
            log_line(std::string("http: serving on ") + std::to_string(i) + " threads: " + e.what());
            return;
        }
    }
}

void server::limit(std::size_t cap) {
    std::lock_guard<std::mutex> lock(mu_);
    cap_ = cap;
}

void server::run() {
    for (;;) {
        try {
            ioc_.run();
            return;
        } catch (const std::exception& e) {
            // A failure a handler could not catch, as when memory runs out
            // while it reports one: the pool thread must live on.
            log_parts({"http: ", e.what()});
        } catch (...) {
            log_parts({"http: a handler failed"});
        }
    }
}

// On the accept strand, as is everything that touches the listener.
void server::accept() {
    try {
        acceptor_.async_accept(net::make_strand(ioc_),
                               [this](beast::error_code ec, tcp_socket socket) {
                                   on_accept(ec, std::move(socket));
                               });
    } catch (const std::exception& e) {
        starved("accept: ", e.what());
        retry_accept();
    }
}

void server::retry_accept() {
    backoff_.expires_after(constants::accept_backoff);
    backoff_.async_wait([this](beast::error_code ec) {
        if (!ec && acceptor_.is_open()) accept();
    });
}

// The first connection comes through the event loop; those queued behind
// it are taken at once, a batch at most, so that the strand's other work
// (a close) is not held up by a flood. They are taken straight from the
// system: one that has ended already, as every one of a connect-and-reset
// flood has, then costs no more than its accept, a look and a close, where
// a socket of the event loop would cost a registration, a wake-up and
// more. A connection alone is started here; those of a flood are started
// in groups elsewhere in the pool, so that this strand does nothing but
// accept.
void server::on_accept(beast::error_code ec, tcp_socket socket) {
    if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
    std::vector<tcp_socket> group;
    bool handed = false;
    bool pause = false;
    try {
        if (ec) {
            pause = !survivable(ec);
        } else {
            platform::no_inherit(socket.native_handle());
            group.push_back(std::move(socket));
        }
        for (std::size_t n = 1; !pause && n < constants::accept_batch; ++n) {
            int err = 0;
            const auto handle = platform::accept_waiting(acceptor_.native_handle(), err);
            if (!handle) {
                if (err == 0) break;
                pause = !survivable(beast::error_code(err, net::error::get_system_category()));
                continue;
            }
            if (platform::ended_already(*handle)) {
                platform::close_socket(*handle);
                continue;
            }
            try {
                group.emplace_back(net::make_strand(ioc_));
                group.back().assign(tcp::v4(), static_cast<tcp_socket::native_handle_type>(*handle));
            } catch (...) {
                if (!group.empty() && !group.back().is_open()) group.pop_back();
                platform::close_socket(*handle);
                throw;
            }
            if (group.size() == constants::start_group) {
                hand_over(group);
                handed = true;
            }
        }
    } catch (const std::exception& e) {
        starved("accept: ", e.what());
        pause = true;
    }
    if (group.size() == 1 && !handed)
        begin(std::move(group.front()));
    else if (!group.empty())
        hand_over(group);
    if (pause) return retry_accept();
    accept();
}

bool server::survivable(beast::error_code ec) {
    if (ec == net::error::connection_aborted) return true;  // it gave up while queued
    // Usually out of descriptors: the connection waits in the queue while
    // one that never made an authorized request gives up its own.
    char text[256];
    starved("accept: ", ec.message(text, sizeof text));
    if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
        ec == net::error::no_memory || ec == boost::system::errc::too_many_files_open_in_system)
        displace();
    return false;
}

void server::hand_over(std::vector<tcp_socket>& group) {
    net::post(ioc_, [this, started = std::move(group)]() mutable {
        for (auto& socket : started) begin(std::move(socket));
    });
    group.clear();
}

void server::begin(tcp_socket socket) {
    try {
        start_connection(std::move(socket));
        starved_ = false;
    } catch (const std::exception& e) {
        starved("connection dropped: ", e.what());
    }
}

void server::start_connection(tcp_socket socket) {
    // A connection writes what the socket takes at once, and no more.
    socket.non_blocking(true);
    // The system would grow a send buffer to megabytes for a client that
    // never reads; bounded, a reply that does not fit waits in our memory
    // (the constant pages in place), and nothing more is read meanwhile.
    beast::error_code ignored;
    socket.set_option(net::socket_base::send_buffer_size(constants::send_buffer), ignored);
    auto conn = std::make_shared<tcp_connection>(site_, std::move(socket));
    std::shared_ptr<tcp_connection> victim;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Refused, the socket is closed as `conn` goes out of scope.
        if (closed_) return;
        if (conns_.size() >= cap_ && !displace_locked(victim)) return;
        const std::uint64_t id = next_++;
        conns_.emplace(id, conn);
        untrusted_.insert(id);
        peak_ = std::max(peak_, conns_.size());
        conn->track(this, id);
    }
    if (victim) victim->close_soon();
    // Started here, on its strand, while that is free: a post would wake
    // another thread for it, which costs more than the connection itself
    // when a flood of them is accepted.
    net::dispatch(conn->executor(), [conn] { conn->start(); });
}

bool server::displace_locked(std::shared_ptr<tcp_connection>& victim) {
    if (untrusted_.empty()) return false;
    const std::uint64_t id = *untrusted_.begin();
    untrusted_.erase(untrusted_.begin());
    auto it = conns_.find(id);
    if (it != conns_.end()) {
        victim = it->second.lock();
        conns_.erase(it);
    }
    return true;
}

void server::displace() {
    std::shared_ptr<tcp_connection> victim;
    {
        std::lock_guard<std::mutex> lock(mu_);
        displace_locked(victim);
    }
    if (victim) victim->close_soon();
}

void server::authorized(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mu_);
    untrusted_.erase(id);
}

void server::ended(std::uint64_t id) {
    bool trim = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        conns_.erase(id);
        untrusted_.erase(id);
        trim = trim_due_locked();
    }
    if (trim) platform::release_memory();
}

// Half a crowd has gone: what their buffers took, spread over the threads'
// allocator arenas, goes back to the system, whoever stays. A trim walks
// every arena, so it comes at most once an interval; one due sooner waits
// for the end of the interval, by when the rest of the crowd has often
// gone too.
bool server::trim_due_locked() {
    const std::size_t open = conns_.size();
    if (peak_ < constants::trim_crowd || open > peak_ / 2 || trim_waits_ || closed_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - trimmed_at_ >= constants::trim_interval) {
        trimmed_at_ = now;
        peak_ = open;
        return true;
    }
    trim_waits_ = true;
    trim_timer_.expires_at(trimmed_at_ + constants::trim_interval);
    trim_timer_.async_wait([this](beast::error_code ec) {
        if (ec) return;
        {
            std::lock_guard<std::mutex> lock(mu_);
            trim_waits_ = false;
            trimmed_at_ = std::chrono::steady_clock::now();
            peak_ = conns_.size();
        }
        platform::release_memory();
    });
    return false;
}

bool server::offload(std::function<void()> job) {
    if (queued_.fetch_add(1) >= constants::worker_queue) {
        --queued_;
        return false;
    }
    net::post(workers_, [this, job = std::move(job)] {
        // An exception out of a worker would end the process.
        try {
            job();
        } catch (const std::exception& e) {
            log_parts({"http: worker: ", e.what()});
        }
        --queued_;
    });
    return true;
}

// Reports the first of a run of failures to take on a connection; the
// rest would say the same, ten times a second.
void server::starved(const char* what, const char* why) noexcept {
    if (!starved_.exchange(true)) log_parts({"http: ", what, why});
}

void server::close(std::chrono::milliseconds grace) {
    std::vector<std::shared_ptr<tcp_connection>> open;
    {
        std::lock_guard<std::mutex> lock(mu_);
        closed_ = true;
        trim_timer_.cancel();
        for (const auto& entry : conns_)
            if (auto c = entry.second.lock()) open.push_back(std::move(c));
    }
    // Each close runs where its connection runs; the last one done says so.
    auto left = std::make_shared<std::atomic<std::size_t>>(open.size() + 1);
    auto all_closed = std::make_shared<std::promise<void>>();
    std::future<void> done = all_closed->get_future();
    auto finished = [left, all_closed] {
        if (--*left == 0) all_closed->set_value();
    };
    net::post(accept_strand_, [this, finished] {
        beast::error_code ec;
        acceptor_.close(ec);
        backoff_.cancel();
        finished();
    });
    for (auto& c : open)
        net::post(c->executor(), [c, finished] {
            c->close();
            finished();
        });
    open.clear();
    done.wait_for(grace);
}

}  // namespace http_server
