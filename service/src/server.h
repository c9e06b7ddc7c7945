// The network side: one SoupServer on the default GLib main context, HTTP and WebSocket on one port.
#pragma once

#include "app.h"

#include <libsoup/soup.h>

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
  static void on_http(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data);
  static void on_ws_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data);
  static void on_ws(SoupServer*, SoupServerMessage* msg, const char* path, SoupWebsocketConnection* conn,
                    gpointer data);

  struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
  };
  App& app_;
  std::unique_ptr<SoupServer, Unref> server_;
};

// "/ws/<channel>/" → channel name, or "" when the path is not a channel address.
std::string channel_from_path(const std::string& path);

}  // namespace qs
