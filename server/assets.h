// The files built into the executable: the pages as served (webhook
// filled in), the icon and the raw webhook setting.
#pragma once

#include <string_view>

namespace assets {
extern const std::string_view index_html;
extern const std::string_view legacy_html;
extern const std::string_view icon;
extern const std::string_view webhook;
}  // namespace assets
