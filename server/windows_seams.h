// Test seams of the Windows platform layer: ways for a test to stand in
// for what the system does not let it bring about from outside.
#pragma once

#include <atomic>

namespace platform::testing {

// When set, called with each WinHTTP progress notification of a post (a
// WINHTTP_CALLBACK_STATUS_ value) on the thread that WinHTTP reports from,
// before the post acts on it. Blocking in it holds up that phase of the
// request, as a slow name server, proxy or TLS handshake would.
extern std::atomic<void (*)(unsigned long status)> post_progress;

}  // namespace platform::testing
