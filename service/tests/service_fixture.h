// Runs build/quorbit-service as a child process on a free loopback port with a temporary data directory,
// and talks to it over HTTP (libsoup, synchronous) and WebSocket.
#pragma once

#include "gobject_ptr.h"

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qs_test {

using Json = nlohmann::json;

struct HttpResult {
  int status = 0;
  Json body;  // null when the body is not JSON
  std::string raw;
  std::map<std::string, std::string> headers;  // lower-case names
};

struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;
};

class Service {
 public:
  explicit Service(std::vector<std::string> extra_args = {"--dev-outbox"}, std::string data_dir = "");
  ~Service();

  void start();
  void stop();
  // Runs the executable once with these arguments (admin commands); yields exit status and output.
  static std::pair<int, std::string> run_once(const std::vector<std::string>& args);

  std::string url(const std::string& path) const;  // path below http://127.0.0.1:PORT
  // A request below the API base "/api-general".
  HttpResult call(const std::string& method, const std::string& api_path, const std::optional<Json>& body = {},
                  const std::string& token = "", const std::map<std::string, std::string>& headers = {},
                  const std::optional<std::string>& raw_body = {});
  // A GET of any path of the server.
  HttpResult get_path(const std::string& path, const std::map<std::string, std::string>& headers = {});
  HttpResult exchange(const std::string& method, const std::string& full_path, const std::optional<Json>& body,
                      const std::string& token, const std::map<std::string, std::string>& headers,
                      const std::optional<std::string>& raw_body);

  // The newest code delivered to `to` (needs --dev-outbox).
  std::string last_code(const std::string& to);
  // Registers and confirms an account; yields {access, refresh, enterprise_token}.
  Json register_user(const std::string& username, const std::string& email);
  Json login_email(const std::string& email);

  const std::string& data_dir() const { return data_dir_; }
  int port() const { return port_; }
  int pid() const;
  // Open file descriptors of the service process (sockets included).
  int open_fds() const;

 private:
  std::unique_ptr<TempDir> own_dir_;
  std::string data_dir_;
  std::vector<std::string> args_;
  qs::GObjectPtr<GSubprocess> process_;
  qs::GObjectPtr<SoupSession> session_;
  std::string log_path_;
  int port_ = 0;
};

// A WebSocket client driven by iterating the default main context.
class Channel {
 public:
  Channel(Service& service, const std::string& channel, const std::string& origin = "");
  // A WebSocket at any path of the server (sockets that are not realtime channels).
  struct Path {
    std::string value;
  };
  Channel(Service& service, const Path& path, const std::string& origin = "");
  ~Channel();
  bool connected() const { return conn_ != nullptr; }
  void send(const std::string& text);
  // Waits until at least `count` frames have arrived or `timeout_ms` passed; yields all frames so far.
  const std::vector<std::string>& wait_frames(std::size_t count, int timeout_ms = 3000);
  const std::vector<std::string>& frames() const { return frames_; }

 private:
  static void on_message(SoupWebsocketConnection*, gint, GBytes* message, gpointer self);
  qs::GObjectPtr<SoupSession> session_;
  qs::GObjectPtr<SoupWebsocketConnection> conn_;
  std::vector<std::string> frames_;
};

// Spins the default main context for a while (lets frames arrive that should not).
void spin(int ms);

// Polls `condition` until it holds or `limit` has passed; yields its last value.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// A plain TCP connection to the service, for requests no HTTP client would send.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False once the service has closed or reset the connection.
  bool send(const std::string& bytes);
  // Reads until `done(everything read so far)` holds, the service closes the connection, or `limit_ms`
  // passes; yields everything read.
  const std::string& read_until(const std::function<bool(const std::string&)>& done, int limit_ms = 10000);
  // Reads one HTTP answer (status 0 when none came).
  HttpResult read_answer(int limit_ms = 10000);
  bool closed_by_service() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

}  // namespace qs_test
