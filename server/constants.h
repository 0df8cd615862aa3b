// Every tunable limit of the server, named once for the code and the tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace constants {

using namespace std::chrono_literals;

// HTTP layer
constexpr std::size_t header_limit = 16384;  // the whole header block, however it arrives
constexpr auto read_header_timeout = 5s;
constexpr auto read_timeout = 20s;  // the whole request, body included
constexpr auto write_timeout = 25s;
constexpr auto idle_timeout = 30s;  // between requests on a kept-alive connection
// Connections served at once: as many as the descriptors allow, less those
// kept for the listener, the event loop, files, scans and webhook posts, and
// never more than the ceiling. At the cap a new connection displaces the
// oldest one that has never made an authorized request.
constexpr std::size_t connection_ceiling = 16384;
constexpr std::size_t reserved_descriptors = 64;
// Threads running the event loop: one a processor, at least this many.
constexpr unsigned min_io_threads = 2;
// Threads for the work that can block (the disk, the lock, the webhook),
// and the requests that may wait for one; beyond that a request is refused
// with 503. Each connection has at most one request in hand, and only
// authorized requests get here, so only a client with the token can fill it.
constexpr unsigned worker_threads = 4;
constexpr std::size_t worker_queue = 256;
// Closing the server, what is waited at most for the connections to close
// before the process ends.
constexpr auto close_grace = 1s;
// After a reply at least this large, memory the allocator keeps free is
// given back to the system.
constexpr std::size_t large_reply = 1048576;
// So is it once the connections open have fallen to half the most that
// were open since it last was, if that was this many, and at most once an
// interval.
constexpr std::size_t trim_crowd = 64;
constexpr auto trim_interval = 1s;
// Connections taken from the listen queue in one go, and how many of them
// one thread of the pool starts.
constexpr std::size_t accept_batch = 128;
constexpr std::size_t start_group = 16;
// Each connection's send buffer: every constant reply fits whole.
constexpr int send_buffer = 262144;
// The pause before accepting again when the system is out of descriptors,
// memory or threads.
constexpr auto accept_backoff = 100ms;
// Closing after a reply, a refusal above all, the client may still be
// sending: what is read and discarded, at most, before the close, so that
// the close is no reset.
constexpr auto linger_time = 500ms;
constexpr std::size_t linger_bytes = 1048576;

// Request bodies, per endpoint
constexpr std::size_t settings_limit = 65536;
constexpr std::size_t feedback_limit = 8192;
constexpr std::size_t default_body_limit = 8192;

// Idle shutdown
constexpr auto watchdog_period = 15s;
constexpr std::int64_t idle_limit_seconds = 180;

// Inventory discovery
constexpr std::uint64_t export_limit = 20971520;  // 20 MiB
constexpr std::size_t max_records = 500;
constexpr auto scan_deadline = 8s;
// Folders are entered down to this many names below a root, so exports are
// found down to one name more.
constexpr int folder_depth = 4;
// Steam's list of its libraries (steamapps/libraryfolders.vdf): read only
// when no longer than this, nested at most this deep, and at most this
// many libraries taken from it.
constexpr std::uint64_t library_list_limit = 1048576;  // 1 MiB
constexpr int library_list_depth = 16;
constexpr std::size_t max_libraries = 64;

// Data folder: a temporary file left this long unchanged is one that a
// save cut short left behind (a save takes milliseconds), removed at start.
constexpr std::int64_t stray_temporary_ms = 600000;
// Windows: how long a save tries again to replace a file that another
// program holds open for a moment.
constexpr auto replace_retry = 2s;

// Feedback relay
constexpr auto client_timeout = 12s;
constexpr std::size_t drain_limit = 4096;
constexpr std::size_t message_max = 500;  // code points
constexpr std::int64_t thanks_cooldown_ms = 600000;
constexpr std::int64_t message_window_ms = 3600000;
constexpr std::size_t message_cap = 10;

}  // namespace constants
