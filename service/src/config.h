#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qs {

struct Config {
  std::string host = "127.0.0.1";
  int port = 8000;
  std::string data_dir;  // default: $XDG_DATA_HOME/quorbit-service
  std::string web_root;  // empty: no web application served
  // The meeting host and push service stand-ins' pages and scripts (served at /meet/ and /push/sdk/).
  std::string standins_root = QUORBIT_STANDINS_DIR;
  bool dev_outbox = false;
  bool allow_loopback_previews = false;  // tests: link previews may be fetched from loopback addresses
  std::int64_t access_ttl = 15 * 60;
  std::int64_t refresh_ttl = 30 * 24 * 3600;
  std::int64_t code_ttl = 10 * 60;
  int code_attempts = 5;
  // One-time code throttling, each counted over the last kCodeLimitWindow seconds.
  int code_sends_per_address = 5;     // codes sent to one address
  int code_sends_per_client = 60;     // codes requested from one client address (IP)
  int code_failures_per_address = 10; // wrong codes entered for one address
  // Resource limits against clients that misbehave.
  std::int64_t max_body_bytes = 4 * 1024 * 1024;  // request bodies (a route may allow more)
  std::int64_t max_frame_bytes = 64 * 1024;       // incoming WebSocket messages
  int idle_timeout = 60;                           // seconds a connection may stay silent
  // Stored files: the address their links start with (empty: http://localhost:<port>), the largest file,
  // the bytes one user may keep (0: no limit) and how long one video conversion may run.
  std::string storage_url;
  std::int64_t max_file_bytes = 2LL * 1024 * 1024 * 1024;
  std::int64_t user_quota_bytes = 0;
  int convert_timeout = 600;
  std::string version = "2.10.7";
  std::optional<std::string> create_invitation;  // admin: store this invitation code and exit
};

inline constexpr std::int64_t kCodeLimitWindow = 10 * 60;
// Clients read the height and width of pictures and videos from the dot-separated parts 3 and 4 of a link, so
// the address links start with may hold at most two dots (file names make up the rest).
inline constexpr int kMaxStorageUrlDots = 2;

struct ParseResult {
  Config config;
  bool show_help = false;
  std::string error;  // non-empty when the command line is wrong
};

ParseResult parse_command_line(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace qs
