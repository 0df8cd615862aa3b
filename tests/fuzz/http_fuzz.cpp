// Raw bytes as what one client sends on a connection, read by the HTTP
// layer through an in-memory stream and answered by the real handler. The
// first byte cuts the input into reads of that many bytes (0: as it
// comes). Whatever arrives, the server writes only whole, well-formed
// replies, one for each request the handler answered, and the handler
// never sees a request that names two hosts or a body over its limit.
#include "connection.h"
#include "fuzz_site.h"

#include <boost/beast/_experimental/test/stream.hpp>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// An in-memory stream: every byte is there, then the end of the input.
class memory_stream : public beast::test::stream {
public:
    using beast::test::stream::stream;
};

void shutdown_send(memory_stream&, beast::error_code& ec) { ec = {}; }
void shutdown_both(memory_stream&, beast::error_code& ec) { ec = {}; }
void close_stream(memory_stream& s) { s.close(); }

struct seen {
    std::deque<bool> head;  // for each request the handler answered: was it HEAD?
};

// Requests that may block are answered as the server answers them, off the
// connection's chain and back onto it; here the "worker" is the same event
// loop, so that a run stays on one thread and repeats exactly.
http_server::service make_service(seen& log, boost::asio::io_context& ioc) {
    return {[&log](reply& w, const request& r) {
                int hosts = 0;
                for (const auto& h : r.headers) hosts += beast::iequals(h.first, "Host");
                if (hosts > 1) std::abort();
                if (r.body_complete && r.body.size() > body_limit(r.path)) std::abort();
                // A body the header does not admit is never read.
                if (!r.body.empty() && !fuzz::site().wants_body(r)) std::abort();
                log.head.push_back(r.method == "HEAD");
                fuzz::site().handler(w, r);
            },
            body_limit, fuzz::addr,
            [](const request& r) { return fuzz::site().blocking(r); },
            [&ioc](std::function<void()> job) {
                boost::asio::post(ioc, std::move(job));
                return true;
            },
            [](const request& r) { return fuzz::site().wants_body(r); }};
}

// Reads the replies off the client's end: false at the first byte that is
// no part of a whole reply.
bool well_formed(const std::string& out, seen& log) {
    beast::flat_buffer buf;
    buf.commit(boost::asio::buffer_copy(buf.prepare(out.size()), boost::asio::buffer(out)));
    bool closed = false;
    while (buf.size() > 0) {
        if (closed) return false;  // nothing may follow a reply that closed
        beast::error_code ec;
        // The header first: whether a body follows depends on the request.
        http::response_parser<http::empty_body> head;
        head.eager(false);
        head.put(buf.data(), ec);
        if (ec || !head.is_header_done()) return false;
        bool skip = false;
        const auto status = head.get().result_int();
        // The handler sets Referrer-Policy on all it answers; the HTTP
        // layer's own refusals and 100 Continue carry none.
        if (head.get().count("Referrer-Policy") > 0) {
            if (log.head.empty()) return false;
            skip = log.head.front();
            log.head.pop_front();
        }
        http::response_parser<http::string_body> p;
        p.eager(true);
        p.skip(skip);
        p.header_limit(1 << 20);
        p.body_limit(1 << 30);
        buf.consume(p.put(buf.data(), ec));
        if (!ec && !p.is_done()) p.put_eof(ec);
        if (ec || !p.is_done()) return false;
        if (status != 100) closed = !p.get().keep_alive();
    }
    return log.head.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    seen log;
    boost::asio::io_context ioc;
    const http_server::service site = make_service(log, ioc);
    memory_stream server_end(ioc), client_end(ioc);
    server_end.connect(client_end);
    server_end.append(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    server_end.close_remote();
    if (data[0] != 0) server_end.read_size(data[0]);

    auto conn = std::make_shared<http_server::connection<memory_stream>>(site, std::move(server_end));
    conn->start();
    conn.reset();
    ioc.run();
    if (!well_formed(std::string(client_end.str()), log)) std::abort();
    return 0;
}
