/*
 * Owns accepted WebSocket connections by id in conns_. Each connection is a heap Conn whose
 * address is the user data of its message and closed signal handlers. Text frames reach on_text_
 * with the connection id, and binary frames are dropped. When libsoup reports closed, on_closed
 * erases the Conn, whose destructor disconnects the handlers and closes the transport, and only
 * then calls on_close_, so the close handler never finds the id still in the set.
 */
#include "socket_set.h"

namespace qs {

struct SocketSet::Conn {
  SocketSet* owner = nullptr;
  std::uint64_t id = 0;
  GObjectPtr<SoupWebsocketConnection> conn;
  GObjectPtr<GIOStream> transport;

  ~Conn() {
    // Disconnecting by this pointer keeps a later signal from reaching a freed Conn.
    if (conn) g_signal_handlers_disconnect_by_data(conn.get(), this);
    // Close the socket now rather than when the last reference goes.
    if (transport) g_io_stream_close(transport.get(), nullptr, nullptr);
  }
  // send and close act only in the OPEN state, so a closing or closed connection is left alone.
  bool open() const { return soup_websocket_connection_get_state(conn.get()) == SOUP_WEBSOCKET_STATE_OPEN; }
};

SocketSet::SocketSet(TextHandler on_text, CloseHandler on_close)
    : on_text_(std::move(on_text)), on_close_(std::move(on_close)) {}

SocketSet::~SocketSet() = default;

std::uint64_t SocketSet::accept(SoupWebsocketConnection* conn, GIOStream* transport) {
  auto c = std::make_unique<Conn>();
  c->owner = this;
  // Ids start at 1 and are never reused within one set.
  c->id = next_id_++;
  c->conn = ref_object(conn);
  c->transport = ref_object(transport);
  soup_websocket_connection_set_keepalive_interval(conn, keepalive_interval_);
  // c.get() stays valid after the move into conns_, because the unique_ptr keeps the same object.
  g_signal_connect(conn, "message", G_CALLBACK(&SocketSet::on_message), c.get());
  g_signal_connect(conn, "closed", G_CALLBACK(&SocketSet::on_closed), c.get());
  const std::uint64_t id = c->id;
  conns_.emplace(id, std::move(c));
  return id;
}

bool SocketSet::send(std::uint64_t id, const std::string& text) {
  auto it = conns_.find(id);
  if (it == conns_.end() || !it->second->open()) return false;
  soup_websocket_connection_send_text(it->second->conn.get(), text.c_str());
  return true;
}

void SocketSet::close(std::uint64_t id, gushort code, const char* reason) {
  auto it = conns_.find(id);
  if (it != conns_.end() && it->second->open()) soup_websocket_connection_close(it->second->conn.get(), code, reason);
}

void SocketSet::on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
  auto* c = static_cast<Conn*>(data);
  if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
  // A null data pointer from an empty message becomes an empty string.
  c->owner->on_text_(c->id, std::string(bytes ? bytes : "", size));
}

void SocketSet::on_closed(SoupWebsocketConnection*, gpointer data) {
  auto* c = static_cast<Conn*>(data);
  // owner and id are copied first because the erase below frees c.
  SocketSet* owner = c->owner;
  const std::uint64_t id = c->id;
  owner->conns_.erase(id);  // destroys c
  owner->on_close_(id);
}

}  // namespace qs
