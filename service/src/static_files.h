// The web application build served at "/" when --web-root is given.
#pragma once

#include "http.h"

#include <optional>
#include <string>

namespace qs {

// Answers a GET for `path` (percent-encoded) from `root`: the file itself, or root/index.html for paths that
// name no file. Paths that try to leave the root are refused with 404.
Response serve_static(const std::string& root, const std::string& path);
std::string content_type_for(const std::string& file_name);

}  // namespace qs
