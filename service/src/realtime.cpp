/*
 * Keeps each accepted WebSocket connection as a Peer in a map keyed by an increasing id, and
 * passes its text frames to handle_text until a valid token frame marks it authenticated. Signal
 * handlers get the raw Peer pointer, so each Peer disconnects its own handlers when it is erased
 * from the map. Publishing and session closing collect ids first and look each one up again before
 * acting, because sending or closing can lead to a peer's removal. The QR login channel has no
 * token step; it is sent a random client id, which deliver_qr_login answers once.
 */
#include "realtime.h"

#include "gobject_ptr.h"
#include "http.h"
#include "tokens.h"

#include <set>

namespace qs {

namespace {
// The channel decides which extra fields the token frame must carry; None means no authentication
// step at all.
enum class FrameKind { Token, Blog, Timeline, None };

// Any channel other than the three named takes the plain token path.
FrameKind frame_kind(const std::string& channel) {
  if (channel == "qr-login") return FrameKind::None;
  if (channel == "new-blog-posts") return FrameKind::Blog;
  if (channel == "new-timeline-items") return FrameKind::Timeline;
  return FrameKind::Token;
}
}  // namespace

struct Hub::Peer {
  Hub* hub = nullptr;
  std::uint64_t id = 0;
  GObjectPtr<SoupWebsocketConnection> conn;
  GObjectPtr<GIOStream> transport;
  PeerView view;
  bool authenticated = false;
  std::string qr_client_id;

  // Handlers are disconnected by this pointer so that a later "message" or "closed" signal cannot
  // reach a destroyed Peer.
  ~Peer() {
    if (conn) g_signal_handlers_disconnect_by_data(conn.get(), this);
    // Close the socket now rather than when the last reference goes.
    if (transport) g_io_stream_close(transport.get(), nullptr, nullptr);
  }

  bool open() const { return soup_websocket_connection_get_state(conn.get()) == SOUP_WEBSOCKET_STATE_OPEN; }
  void send(const std::string& text) {
    if (open()) soup_websocket_connection_send_text(conn.get(), text.c_str());
  }
};

Hub::Hub() = default;
Hub::~Hub() = default;

bool Hub::known_channel(const std::string& channel) {
  static const std::set<std::string> channels = {"messages",       "comments",    "counters",
                                                 "call",           "new-feed-posts", "new-moments",
                                                 "new-blog-posts", "new-timeline-items", "qr-login"};
  return channels.count(channel) > 0;
}

void Hub::accept(SoupWebsocketConnection* conn, const std::string& channel, GIOStream* transport) {
  auto peer = std::make_unique<Peer>();
  peer->hub = this;
  peer->id = next_id_++;
  peer->conn = ref_object(conn);
  peer->transport = ref_object(transport);
  peer->view.channel = channel;
  soup_websocket_connection_set_keepalive_interval(conn, keepalive_interval_);
  // The raw Peer pointer stays valid after the move into the map, because moving the unique_ptr
  // does not move the Peer.
  g_signal_connect(conn, "message", G_CALLBACK(&Hub::on_message), peer.get());
  g_signal_connect(conn, "closed", G_CALLBACK(&Hub::on_closed), peer.get());
  Peer& p = *peer;
  peers_.emplace(p.id, std::move(peer));
  if (frame_kind(channel) == FrameKind::None) {
    // The QR login channel needs no token: it announces the id that the login QR code carries.
    p.qr_client_id = random_hex(16);
    p.send(p.qr_client_id);
  }
}

void Hub::on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
  auto* peer = static_cast<Peer*>(data);
  // Binary frames are ignored; the data pointer may be null for an empty message, hence the ""
  // fallback.
  if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
  peer->hub->handle_text(*peer, std::string(bytes ? bytes : "", size));
}

void Hub::on_closed(SoupWebsocketConnection*, gpointer data) {
  auto* peer = static_cast<Peer*>(data);
  // Erasing the peer runs its destructor, which disconnects these handlers and closes the
  // transport.
  peer->hub->remove(peer->id);
}

void Hub::remove(std::uint64_t id) { peers_.erase(id); }

void Hub::handle_text(Peer& peer, const std::string& text) {
  const FrameKind kind = frame_kind(peer.view.channel);
  if (kind == FrameKind::None) return;  // nothing is expected from the QR login side
  // After authentication every text frame gets kNothing and is not parsed.
  if (peer.authenticated) {
    peer.send(kNothing);
    return;
  }
  // A frame that is not an object with a string "token", or any frame when no authenticator is
  // set, leaves `who` empty and ends in kAuthFailed.
  auto frame = parse_json(text).value;
  std::optional<PeerIdentity> who;
  if (frame.is_object() && frame.contains("token") && frame["token"].is_string() && authenticate_)
    who = authenticate_(frame["token"].get<std::string>());
  bool extras_ok = true;
  // blog_id must be a non-empty string or an integer; 42 is stored as "42".
  if (who && kind == FrameKind::Blog) {
    const auto& blog = frame.contains("blog_id") ? frame["blog_id"] : nlohmann::json();
    if (blog.is_string() && !blog.get<std::string>().empty()) peer.view.blog_id = blog.get<std::string>();
    else if (blog.is_number_integer()) peer.view.blog_id = std::to_string(blog.get<std::int64_t>());
    else extras_ok = false;
  }
  // tags_list must be an array of strings; tags are cleared first so an earlier attempt's list
  // does not carry over.
  if (who && kind == FrameKind::Timeline) {
    const auto& tags = frame.contains("tags_list") ? frame["tags_list"] : nlohmann::json();
    extras_ok = tags.is_array();
    peer.view.tags.clear();
    if (extras_ok) {
      for (const auto& t : tags) {
        if (!t.is_string()) { extras_ok = false; break; }
        peer.view.tags.push_back(t.get<std::string>());
      }
    }
  }
  if (!who || !extras_ok) {
    // A failed attempt leaves the connection open and unauthenticated, so the client may send
    // another token frame.
    peer.send(kAuthFailed);
    return;
  }
  peer.authenticated = true;
  peer.view.user_id = who->user_id;
  peer.view.session_id = who->session_id;
  peer.send(kAuthOk);
}

int Hub::publish_where(const std::string& channel, const std::function<bool(const PeerView&)>& filter,
                       const nlohmann::json& frame) {
  const std::string text = frame.dump();
  // Collect first: a failing send may close its connection and remove the peer.
  std::vector<std::uint64_t> targets;
  for (auto& [id, peer] : peers_) {
    if (peer->authenticated && peer->view.channel == channel && peer->open() && filter(peer->view))
      targets.push_back(id);
  }
  // The count includes every collected peer still in the map, even if send finds its socket no
  // longer open.
  int sent = 0;
  for (auto id : targets) {
    auto it = peers_.find(id);
    if (it == peers_.end()) continue;
    it->second->send(text);
    ++sent;
  }
  return sent;
}

int Hub::publish_to_user(const std::string& channel, std::int64_t user_id, const nlohmann::json& frame) {
  return publish_where(channel, [user_id](const PeerView& v) { return v.user_id == user_id; }, frame);
}

bool Hub::deliver_qr_login(const std::string& client_id, const nlohmann::json& tokens) {
  // Used ids are cleared to "", so an empty id would otherwise match a peer that has already
  // logged in.
  if (client_id.empty()) return false;
  for (auto& [id, peer] : peers_) {
    if (peer->view.channel != "qr-login" || !peer->open()) continue;
    if (!constant_time_equal(peer->qr_client_id, client_id)) continue;
    peer->qr_client_id.clear();  // one login per code
    peer->send(tokens.dump());
    return true;
  }
  return false;
}

void Hub::close_session(std::int64_t session_id) {
  std::vector<std::uint64_t> targets;
  for (const auto& [id, peer] : peers_)
    if (peer->authenticated && peer->view.session_id == session_id) targets.push_back(id);
  for (auto id : targets) {
    auto it = peers_.find(id);
    if (it != peers_.end() && it->second->open())
      soup_websocket_connection_close(it->second->conn.get(), SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, kAuthFailed);
  }
}

bool Hub::user_connected(const std::string& channel, std::int64_t user_id) const {
  for (const auto& [id, peer] : peers_)
    if (peer->authenticated && peer->view.channel == channel && peer->view.user_id == user_id && peer->open())
      return true;
  return false;
}

bool Hub::session_online(std::int64_t session_id) const {
  for (const auto& [id, peer] : peers_)
    if (peer->authenticated && peer->view.session_id == session_id && peer->open()) return true;
  return false;
}

}  // namespace qs
