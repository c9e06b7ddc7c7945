/*
 * Accepts only URIs whose scheme and host match the configured origin ignoring ASCII case, whose
 * port equals its port, and which carry no user info.
 */
#include "permissions.h"

#include <glib.h>

#include <string>

#include "app_config.h"

namespace quorbit {

bool is_own_document(std::string_view page_uri) {
  const std::string text(page_uri);
  g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  g_autoptr(GUri) own = g_uri_parse(std::string(config::kOrigin).c_str(), G_URI_FLAGS_NONE, nullptr);
  // A URI that does not parse is refused.
  if (!uri || !own) return false;
  const char* host = g_uri_get_host(uri);
  return g_ascii_strcasecmp(g_uri_get_scheme(uri), g_uri_get_scheme(own)) == 0 && host &&
         g_ascii_strcasecmp(host, g_uri_get_host(own)) == 0 && g_uri_get_port(uri) == g_uri_get_port(own) &&
         !g_uri_get_userinfo(uri);
}

}  // namespace quorbit
