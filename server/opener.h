// The page that the browser opener is given in place of the session URL,
// as Jupyter opens its browser: a file: URL carries no token, and the page
// sends the browser on to the URL at once.
#pragma once

#include <string>

namespace opener {

// Its name in the data folder. Each start stores it anew, so what a copy
// that has ended left there names a session that is gone.
constexpr const char* page_name = "open-in-browser.html";

// A page that sends the browser on to `url` (a script's location.replace,
// a refresh where scripts are off, and a link where neither works), with
// the URL written as escaped HTML text.
std::string page(const std::string& url);

// The file: URL of an absolute path, every byte of it that a URL path
// cannot carry as it is percent-encoded.
std::string file_url(const std::string& path);

}  // namespace opener
