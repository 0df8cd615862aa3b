// limits.json as the start-up reads it: whatever the file holds, reading
// never fails, and what is read survives being saved and read again.
#include "state.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const limits q = load_quota(text);
    const std::string saved = quota_text(q);
    const limits back = load_quota(saved);
    if (back.Thanks != q.Thanks || back.Messages != q.Messages) std::abort();
    if (quota_text(back) != saved || !valid_json(saved)) std::abort();
    return 0;
}
