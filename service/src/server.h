// The network side: one SoupServer on the default GLib main context, HTTP and WebSocket on one port.
// It also guards the event loop against clients that misbehave: silent connections time out, bodies larger
// than their route allows are refused from their headers, and WebSocket messages are capped.
#pragma once

#include "app.h"
#include "gobject_ptr.h"

#include <libsoup/soup.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qs {

class Server {
 public:
  explicit Server(App& app);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts accepting; yields the bound port (useful with port 0). Throws on failure.
  int listen(const std::string& host, int port);

 private:
  class RefusedRequest;

  static void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer data);
  static void on_got_headers(SoupServerMessage* msg, gpointer data);
  static void on_got_chunk(SoupServerMessage* msg, GBytes* chunk, gpointer data);
  static void on_http(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data);
  static void on_ws_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data);
  static void on_ws_upgraded(SoupServerMessage* msg, gpointer data);

  // Answers 413 and closes the connection without reading the rest of the body.
  void refuse_body(SoupServerMessage* msg, std::int64_t limit);
  void forget(std::uint64_t refused_id);

  App& app_;
  GObjectPtr<SoupServer> server_;
  std::map<std::uint64_t, std::unique_ptr<RefusedRequest>> refused_;
  std::uint64_t next_refused_id_ = 1;
};

// "/ws/<channel>/" → channel name, or "" when the path is not a channel address.
std::string channel_from_path(const std::string& path);

}  // namespace qs
