// WebSocket channels: "/ws/<channel>/". The first text frame authenticates the connection; feature code
// pushes JSON frames to the right connections through publish_to_user / publish_where.
#pragma once

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qs {

inline constexpr const char* kAuthOk = "Authentication successful.";
inline constexpr const char* kAuthFailed = "Token is invalid or expired.";
inline constexpr const char* kNothing = "[]";

struct PeerIdentity {
  std::int64_t user_id = 0;
  std::int64_t session_id = 0;
};

// What publish filters see of an authenticated connection.
struct PeerView {
  std::string channel;
  std::int64_t user_id = 0;
  std::int64_t session_id = 0;
  std::string blog_id;                // new-blog-posts
  std::vector<std::string> tags;      // new-timeline-items
};

class Hub {
 public:
  using Authenticator = std::function<std::optional<PeerIdentity>(const std::string& token)>;

  Hub();
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  void set_authenticator(Authenticator auth) { authenticate_ = std::move(auth); }
  // Pings keep quiet channels alive: the client's answers count as activity for the idle time-out.
  void set_keepalive_interval(unsigned seconds) { keepalive_interval_ = seconds; }
  static bool known_channel(const std::string& channel);

  // Takes a new connection for `channel` (the handshake has been accepted already). `transport` is the
  // connection's network stream, closed when the channel ends.
  void accept(SoupWebsocketConnection* conn, const std::string& channel, GIOStream* transport);

  // Sends `frame` to every authenticated connection of `channel` that belongs to `user_id`.
  int publish_to_user(const std::string& channel, std::int64_t user_id, const nlohmann::json& frame);
  // Sends `frame` to every authenticated connection of `channel` that `filter` accepts.
  int publish_where(const std::string& channel, const std::function<bool(const PeerView&)>& filter,
                    const nlohmann::json& frame);
  // Hands the token set to the waiting QR login connection with this client id (once).
  bool deliver_qr_login(const std::string& client_id, const nlohmann::json& tokens);

  bool session_online(std::int64_t session_id) const;
  // True when the user has an authenticated connection of `channel` open.
  bool user_connected(const std::string& channel, std::int64_t user_id) const;
  // Ends the connections of a session that was closed (logout, session removal, deactivation).
  void close_session(std::int64_t session_id);
  std::size_t connection_count() const { return peers_.size(); }

 private:
  struct Peer;
  static void on_message(SoupWebsocketConnection* conn, gint type, GBytes* message, gpointer data);
  static void on_closed(SoupWebsocketConnection* conn, gpointer data);
  void handle_text(Peer& peer, const std::string& text);
  void remove(std::uint64_t id);

  Authenticator authenticate_;
  std::map<std::uint64_t, std::unique_ptr<Peer>> peers_;
  std::uint64_t next_id_ = 1;
  unsigned keepalive_interval_ = 30;
};

}  // namespace qs
