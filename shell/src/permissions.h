// Which permission requests of the web view the shell grants.
#pragma once

#include <string_view>

namespace quorbit {

// Whether the view shows one of the application's own documents. Desktop notifications, the camera and
// the microphone are granted only then: a page from anywhere else (a link followed inside the view) is
// refused.
bool is_own_document(std::string_view page_uri);

}  // namespace quorbit
