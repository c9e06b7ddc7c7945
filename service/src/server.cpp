#include "server.h"

#include <stdexcept>

namespace qs {

namespace {

Request to_request(SoupServerMessage* msg, GHashTable* query) {
  Request req;
  req.method = soup_server_message_get_method(msg);
  GUri* uri = soup_server_message_get_uri(msg);
  req.path = g_uri_get_path(uri);
  if (query) {
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, query);
    while (g_hash_table_iter_next(&it, &key, &value))
      req.query[static_cast<const char*>(key)] = value ? static_cast<const char*>(value) : "";
  }
  SoupMessageHeadersIter hit;
  const char *name, *value;
  soup_message_headers_iter_init(&hit, soup_server_message_get_request_headers(msg));
  while (soup_message_headers_iter_next(&hit, &name, &value)) {
    std::string lower_name = name;
    for (auto& c : lower_name) c = g_ascii_tolower(c);
    req.headers[lower_name] = value;
  }
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  if (body) {
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    req.body.assign(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (const char* host = soup_server_message_get_remote_host(msg)) req.remote_ip = host;
  return req;
}

void write_response(SoupServerMessage* msg, const Response& resp) {
  soup_server_message_set_status(msg, resp.status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : resp.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (resp.status == 204 || resp.status == 304) return;
  soup_server_message_set_response(msg, resp.content_type.c_str(), SOUP_MEMORY_COPY, resp.body.data(),
                                   resp.body.size());
}

}  // namespace

std::string channel_from_path(const std::string& path) {
  const std::string prefix = "/ws/";
  if (path.rfind(prefix, 0) != 0 || path.size() <= prefix.size() + 1 || path.back() != '/') return {};
  std::string name = path.substr(prefix.size(), path.size() - prefix.size() - 1);
  return Hub::known_channel(name) ? name : std::string();
}

Server::Server(App& app) : app_(app), server_(soup_server_new("server-header", "quorbit-service ", nullptr)) {
  soup_server_add_handler(server_.get(), nullptr, &Server::on_http, this, nullptr);
  // For "/ws" the plain handler runs first and may refuse the upgrade by setting a status.
  soup_server_add_handler(server_.get(), "/ws", &Server::on_ws_request, this, nullptr);
  soup_server_add_websocket_handler(server_.get(), "/ws", nullptr, nullptr, &Server::on_ws, this, nullptr);
}

Server::~Server() {
  if (server_) soup_server_disconnect(server_.get());
}

int Server::listen(const std::string& host, int port) {
  std::string address = host == "localhost" ? "127.0.0.1" : host;
  std::unique_ptr<GInetAddress, Unref> inet(g_inet_address_new_from_string(address.c_str()));
  if (!inet) throw std::runtime_error("--host must be an IP address or localhost: " + host);
  std::unique_ptr<GSocketAddress, Unref> sock(g_inet_socket_address_new(inet.get(), static_cast<guint16>(port)));
  GError* error = nullptr;
  if (!soup_server_listen(server_.get(), sock.get(), static_cast<SoupServerListenOptions>(0), &error)) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + message);
  }
  GSList* uris = soup_server_get_uris(server_.get());
  int bound = port;
  if (uris) bound = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return bound;
}

void Server::on_http(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query, gpointer data) {
  auto* self = static_cast<Server*>(data);
  write_response(msg, self->app_.handle(to_request(msg, query)));
}

void Server::on_ws_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto* self = static_cast<Server*>(data);
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  if (channel_from_path(path).empty()) {
    write_response(msg, Response::json(404, {{"detail", "Not found."}}));
  } else if (origin && !self->app_.origin_allowed(origin)) {
    write_response(msg, Response::json(403, {{"detail", "Origin not allowed."}}));
  } else if (!soup_message_headers_header_contains(headers, "Upgrade", "websocket")) {
    write_response(msg, Response::json(400, {{"detail", "This address takes WebSocket connections only."}}));
  }
  // Otherwise leave the status unset so that the WebSocket handshake goes ahead.
}

void Server::on_ws(SoupServer*, SoupServerMessage*, const char* path, SoupWebsocketConnection* conn, gpointer data) {
  auto* self = static_cast<Server*>(data);
  std::string channel = channel_from_path(path);
  if (channel.empty()) {
    soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, nullptr);
    return;
  }
  self->app_.hub.accept(conn, channel);
}

}  // namespace qs
