/*
 * Turns the command-line arguments into a Config and holds the help text. parse_command_line walks
 * the arguments once. The three flags set booleans, and every other option is looked up in a table
 * of setters that check and store a value. The value comes either after '=' or from the next
 * argument. The first unknown option, missing value or rejected value stops parsing and is
 * reported in ParseResult::error. A complete parse then fills in the default data directory.
 */
#include "config.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <memory>

namespace qs {

namespace {

// Accepts only a whole decimal number within [min, max]. Leading spaces, a '+' sign, trailing text
// such as "80x" and overflow all fail, and `out` is left untouched on failure.
bool parse_int(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& out) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
  out = v;
  return true;
}

// "http(s)://host[:port]" without path, query or user; a trailing slash is dropped.
bool parse_storage_url(std::string text, std::string& out) {
  if (!text.empty() && text.back() == '/') text.pop_back();
  g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  // g_uri_parse returns null for text it cannot parse as a URI.
  if (!uri) return false;
  const std::string scheme = g_uri_get_scheme(uri);
  // The path getter returns an empty string when there is no path, so testing its first character
  // rejects any path.
  if ((scheme != "http" && scheme != "https") || !g_uri_get_host(uri) || *g_uri_get_path(uri) ||
      g_uri_get_query(uri) || g_uri_get_userinfo(uri) || g_uri_get_fragment(uri))
    return false;
  if (std::count(text.begin(), text.end(), '.') > kMaxStorageUrlDots) return false;
  // `out` is written only after every check has passed.
  out = text;
  return true;
}

}  // namespace

// The defaults in this text are typed by hand and not read from Config, so a changed default must
// be changed in both places.
std::string usage_text() {
  return "Usage: quorbit-service [OPTIONS]\n"
         "  --host HOST                    address to bind (default 127.0.0.1)\n"
         "  --port PORT                    port to listen on, 0 picks a free one (default 8000)\n"
         "  --data-dir DIR                 where the database and the signing secret live\n"
         "                                 (default $XDG_DATA_HOME/quorbit-service)\n"
         "  --web-root DIR                 serve this web build at /\n"
         "  --standins-root DIR            pages and scripts of the meeting and push stand-ins\n"
         "                                 (default " QUORBIT_STANDINS_DIR ")\n"
         "  --dev-outbox                   expose delivered one-time codes at GET /dev/outbox/ and the\n"
         "                                 feedback received at GET /dev/feedback/, the push notifications\n"
         "                                 sent at GET /dev/pushes/\n"
         "  --allow-loopback-previews      fetch link previews from loopback addresses too (tests)\n"
         "  --access-ttl SECONDS           access token lifetime (default 900)\n"
         "  --refresh-ttl SECONDS          refresh token lifetime (default 2592000)\n"
         "  --code-ttl SECONDS             one-time code lifetime (default 600)\n"
         "  --code-sends-per-address N     codes sent to one address per 10 minutes (default 5)\n"
         "  --code-sends-per-client N      codes requested from one client IP per 10 minutes (default 60)\n"
         "  --code-failures-per-address N  wrong codes for one address per 10 minutes (default 10)\n"
         "  --max-body-bytes N             largest request body (default 4194304)\n"
         "  --max-frame-bytes N            largest incoming WebSocket message (default 65536)\n"
         "  --idle-timeout SECONDS         close connections silent this long (default 60)\n"
         "  --storage-url URL              links to stored files start with this (default http://localhost:PORT;\n"
         "                                 at most two dots, e.g. https://files.example)\n"
         "  --max-file-bytes N             largest stored file (default 2147483648)\n"
         "  --user-quota-bytes N           bytes of stored files per user, 0 for no limit (default 0)\n"
         "  --convert-timeout SECONDS      longest video conversion (default 600)\n"
         "  --service-version TEXT         version reported by /utils/v1/version/ (default 2.10.7)\n"
         "  --create-invitation CODE       store an invitation code and exit\n"
         "  --help                         show this text\n";
}

ParseResult parse_command_line(const std::vector<std::string>& args) {
  ParseResult r;
  Config& c = r.config;
  // Returns a setter that keeps its own copy of the bounds and of `assign`. `assign` runs only
  // after parse_int accepts the text; a bad number returns false and leaves the field as it was.
  auto int_option = [&](std::int64_t min, std::int64_t max, auto assign) {
    return [min, max, assign](const std::string& v) {
      std::int64_t n = 0;
      if (!parse_int(v, min, max, n)) return false;
      assign(n);
      return true;
    };
  };
  // Each setter returns false to reject its value. The lambdas hold `c` by reference, so the table
  // is only good during this call. Text options refuse an empty value, except --create-invitation,
  // which takes any. --storage-url goes through parse_storage_url, and numbers must fall within
  // each option's own range, such as 0 to 65535 for --port.
  const std::map<std::string, std::function<bool(const std::string&)>> with_value = {
      {"--host", [&](const std::string& v) { c.host = v; return !v.empty(); }},
      {"--port", int_option(0, 65535, [&](std::int64_t n) { c.port = static_cast<int>(n); })},
      {"--data-dir", [&](const std::string& v) { c.data_dir = v; return !v.empty(); }},
      {"--web-root", [&](const std::string& v) { c.web_root = v; return !v.empty(); }},
      {"--standins-root", [&](const std::string& v) { c.standins_root = v; return !v.empty(); }},
      {"--access-ttl", int_option(1, 365LL * 24 * 3600, [&](std::int64_t n) { c.access_ttl = n; })},
      {"--refresh-ttl", int_option(1, 3650LL * 24 * 3600, [&](std::int64_t n) { c.refresh_ttl = n; })},
      {"--code-ttl", int_option(1, 24 * 3600, [&](std::int64_t n) { c.code_ttl = n; })},
      {"--code-sends-per-address",
       int_option(1, 1000000, [&](std::int64_t n) { c.code_sends_per_address = static_cast<int>(n); })},
      {"--code-sends-per-client",
       int_option(1, 1000000, [&](std::int64_t n) { c.code_sends_per_client = static_cast<int>(n); })},
      {"--code-failures-per-address",
       int_option(1, 1000000, [&](std::int64_t n) { c.code_failures_per_address = static_cast<int>(n); })},
      {"--max-body-bytes", int_option(1024, 1LL << 32, [&](std::int64_t n) { c.max_body_bytes = n; })},
      {"--max-frame-bytes", int_option(1024, 1LL << 30, [&](std::int64_t n) { c.max_frame_bytes = n; })},
      {"--idle-timeout", int_option(1, 24 * 3600, [&](std::int64_t n) { c.idle_timeout = static_cast<int>(n); })},
      {"--storage-url", [&](const std::string& v) { return parse_storage_url(v, c.storage_url); }},
      {"--max-file-bytes", int_option(1, 1LL << 40, [&](std::int64_t n) { c.max_file_bytes = n; })},
      {"--user-quota-bytes", int_option(0, 1LL << 50, [&](std::int64_t n) { c.user_quota_bytes = n; })},
      {"--convert-timeout",
       int_option(1, 24 * 3600, [&](std::int64_t n) { c.convert_timeout = static_cast<int>(n); })},
      {"--service-version", [&](const std::string& v) { c.version = v; return !v.empty(); }},
      {"--create-invitation", [&](const std::string& v) { c.create_invitation = v; return true; }},
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // Help does not stop the loop, so a bad option after --help still produces an error.
    if (arg == "--help" || arg == "-h") {
      r.show_help = true;
      continue;
    }
    if (arg == "--dev-outbox") {
      c.dev_outbox = true;
      continue;
    }
    if (arg == "--allow-loopback-previews") {
      c.allow_loopback_previews = true;
      continue;
    }
    std::string value;
    bool inline_value = false;
    // Only arguments that start with "--" are split, at the first '='. "--host=a=b" gives the
    // value "a=b". "--dev-outbox=1" becomes "--dev-outbox", which is not in the table and is
    // reported as unknown.
    if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inline_value = true;
    }
    auto it = with_value.find(arg);
    if (it == with_value.end()) {
      r.error = "unknown option " + arg;
      return r;
    }
    // A separate value is always the next argument, whatever it looks like, so "--host --port"
    // sets host to "--port".
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        r.error = "option " + arg + " needs a value";
        return r;
      }
      value = args[++i];
    }
    if (!it->second(value)) {
      r.error = "bad value for " + arg + ": " + value;
      return r;
    }
  }
  // This runs only when parsing reached the end without error. An empty --data-dir is rejected
  // earlier, so this applies only when the option is absent.
  if (c.data_dir.empty()) {
    g_autofree char* dir = g_build_filename(g_get_user_data_dir(), "quorbit-service", nullptr);
    c.data_dir = dir;
  }
  return r;
}

}  // namespace qs
