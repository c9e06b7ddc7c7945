// Which permission requests of the web view the shell grants.
#pragma once

#include <string_view>

namespace quorbit {

// Desktop notifications are allowed for the application's own documents only: a page from anywhere else
// (a link followed inside the view, an embedded frame) is refused.
bool notifications_allowed_for(std::string_view page_uri);

}  // namespace quorbit
