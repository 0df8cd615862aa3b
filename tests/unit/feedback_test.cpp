// Webhook settings the test builds cannot carry: empty, malformed, or of
// another scheme. None may reach anything; all fail as unreachable.
#include "platform.h"
#include "random.h"
#include "scratch.h"
#include "state.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Answers every request on loopback with 204 and counts them.
class accepting_server {
public:
    // Members initialise in declaration order. The acceptor binds port 0, so the system picks a
    // free port, which is then read back into port. thread_ is declared last so that serve()
    // starts only once requests and stop_ hold their first values.
    accepting_server()
        : acceptor_(ctx_, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0)),
          port(acceptor_.local_endpoint().port()),
          thread_([this] { serve(); }) {}
    ~accepting_server() {
        // Must be set before the connection below: serve() checks it right after accept returns,
        // so the waking connection ends the loop and is not counted.
        stop_ = true;
        boost::system::error_code ec;
        // Wakes the blocked accept.
        tcp::socket poke(ctx_);
        poke.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
    }

    net::io_context ctx_;
    tcp::acceptor acceptor_;
    const unsigned short port;
    std::atomic<int> requests{0};

private:
    void serve() {
        while (!stop_) {
            tcp::socket sock(ctx_);
            boost::system::error_code ec;
            acceptor_.accept(sock, ec);
            if (ec || stop_) return;
            net::streambuf buf;
            // Only the header block is read. A connection that closes before the blank line is
            // dropped without being counted.
            if (net::read_until(sock, buf, "\r\n\r\n", ec) == 0 || ec) continue;
            // Counted before the answer is written, so a client that has its reply already finds
            // itself in the count.
            ++requests;
            net::write(sock, net::buffer(std::string("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")), ec);
        }
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Calls the feedback handler directly, without routing or access checks. Any path other than
// /api/thanks is sent as "message".
reply send(state& s, const std::string& path, const std::string& body) {
    request r;
    r.method = "POST";
    r.path = path;
    r.body = body;
    reply w;
    s.feedback(w, r, path == "/api/thanks" ? "thanks" : "message");
    return w;
}

}  // namespace

TEST(Feedback, AWebhookSettingThatIsNoHttpUrlReachesNothing) {
    accepting_server srv;
    const std::string at = "127.0.0.1:" + std::to_string(srv.port);
    scratch dir;
    // Several of these settings carry the address of the running server, so a parser that guessed
    // a scheme would show up as a counted request.
    for (const std::string hook : {std::string(""), at + "/api/webhooks/1/t", "ftp://" + at + "/x",
                                   std::string("file:///etc/passwd"), std::string("http://"),
                                   std::string("https://"), "//" + at + "/x"}) {
        state s;
        s.dir = dir.path;
        s.hook = hook;
        s.client.timeout = std::chrono::seconds(5);
        for (const char* path : {"/api/thanks", "/api/message"}) {
            reply w = send(s, path, R"({"message":"hi"})");
            EXPECT_EQ(w.status, 502) << hook << " " << path;
            EXPECT_EQ(w.body, "{\"error\":\"Could not reach Discord\"}\n") << hook;
        }
        // A delivery that failed must not use up the sender's allowance, neither the thanks count
        // nor the list of message times.
        EXPECT_EQ(s.quota.Thanks, 0) << hook;
        EXPECT_TRUE(s.quota.Messages.empty()) << hook;
    }
    EXPECT_EQ(srv.requests.load(), 0) << "a bare host is not taken for http";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(dir.path + platform::separator + "limits.json")));

    // The scheme itself is matched without regard to case, as in any URL.
    state s;
    s.dir = dir.path;
    s.hook = "HTTP://" + at + "/api/webhooks/1/t";
    s.client.timeout = std::chrono::seconds(5);
    // The first delivery that succeeds leaves nine.
    EXPECT_EQ(send(s, "/api/message", R"({"message":"hi"})").body, "{\"ok\":true,\"remaining\":9}\n");
    EXPECT_EQ(srv.requests.load(), 1);
}

TEST(Feedback, TheQuotaOfTwoCopiesHoldsEveryDeliveryOfEither) {
    const struct {
        const char* what;
        // The merge takes the larger Thanks and, for each time in Messages, the larger number of
        // occurrences: {5,5} with {5} gives {5,5}, not three. With the same times on both sides
        // the order of mine stays, so {8,4} with {4,8} gives {8,4}.
        limits mine, stored, both;
    } cases[] = {
        {"a delivery whose save failed", {7, {1, 2}}, {0, {1}}, {7, {1, 2}}},
        {"the other copy's deliveries", {0, {1}}, {9, {1, 3}}, {9, {1, 3}}},
        {"two in one millisecond, here", {0, {5, 5}}, {0, {5}}, {0, {5, 5}}},
        {"two in one millisecond, there", {0, {5}}, {0, {5, 5, 6}}, {0, {5, 5, 6}}},
        {"the clock set back: the order of delivery kept", {0, {8, 4}}, {0, {4, 8}}, {0, {8, 4}}},
    };
    for (const auto& c : cases) {
        const limits got = merge_quota(c.mine, c.stored);
        EXPECT_EQ(got.Thanks, c.both.Thanks) << c.what;
        EXPECT_EQ(got.Messages, c.both.Messages) << c.what;
    }
}
