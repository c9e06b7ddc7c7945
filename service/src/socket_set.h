// A set of accepted WebSocket connections that take text messages, for the sockets that are not realtime
// channels (the meeting relay, the push pages). Each connection has an id; the owner hears of its text
// messages and of its end.
#pragma once

#include "gobject_ptr.h"

#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qs {

class SocketSet {
 public:
  using TextHandler = std::function<void(std::uint64_t id, const std::string& text)>;
  using CloseHandler = std::function<void(std::uint64_t id)>;

  SocketSet(TextHandler on_text, CloseHandler on_close);
  ~SocketSet();
  SocketSet(const SocketSet&) = delete;
  SocketSet& operator=(const SocketSet&) = delete;

  // Pings keep quiet connections alive: the answers count as activity for the idle time-out.
  void set_keepalive_interval(unsigned seconds) { keepalive_interval_ = seconds; }
  // Takes a connection whose handshake has been accepted; `transport` is closed when it ends.
  std::uint64_t accept(SoupWebsocketConnection* conn, GIOStream* transport);
  // Sends when the connection is still open; false otherwise.
  bool send(std::uint64_t id, const std::string& text);
  // Closes the connection; the close handler runs once it has ended.
  void close(std::uint64_t id, gushort code, const char* reason);
  std::size_t size() const { return conns_.size(); }

 private:
  struct Conn;
  static void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data);
  static void on_closed(SoupWebsocketConnection*, gpointer data);

  TextHandler on_text_;
  CloseHandler on_close_;
  std::map<std::uint64_t, std::unique_ptr<Conn>> conns_;
  std::uint64_t next_id_ = 1;
  unsigned keepalive_interval_ = 30;
};

}  // namespace qs
