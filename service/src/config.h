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
  bool dev_outbox = false;
  std::int64_t access_ttl = 15 * 60;
  std::int64_t refresh_ttl = 30 * 24 * 3600;
  std::int64_t code_ttl = 10 * 60;
  int code_attempts = 5;
  std::string version = "2.10.7";
  std::optional<std::string> create_invitation;  // admin: store this invitation code and exit
};

struct ParseResult {
  Config config;
  bool show_help = false;
  std::string error;  // non-empty when the command line is wrong
};

ParseResult parse_command_line(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace qs
