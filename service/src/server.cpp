#include "server.h"

#include "ws_message_cap.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace qs {

namespace {

constexpr const char* kBodyLimitKey = "qs-body-limit";
constexpr const char* kRefusedKey = "qs-body-refused";
constexpr const char* kSpoolKey = "qs-body-spool";
// How long a refused client may go on sending before its connection is closed, and how much of it is read
// meanwhile. Reading it (instead of closing at once) lets the client see the answer: closing a socket with
// unread input resets the connection, which may destroy the answer before the client has read it.
constexpr guint kLingerSeconds = 5;
constexpr std::int64_t kLingerBytes = 16 * 1024 * 1024;

// libsoup before 3.3 keeps an idle kept-alive connection, socket included, when the client closes it: it
// never notices the end of the stream. On those versions every answer ends its connection instead.
bool keep_alive_leaks() {
  static const bool leaks = soup_get_major_version() == 3 && soup_get_minor_version() < 3;
  return leaks;
}

// A request body written to disk as it arrives; the file goes with the message.
struct Spool {
  int fd = -1;
  std::string path;
  std::int64_t size = 0;
  int error = 0;  // errno of the first failure; the rest of the body is then dropped
  ~Spool() { discard(); }
  // Handlers copy what they keep, so the file goes as soon as the handler has run.
  void discard() {
    if (fd >= 0) close(fd);
    if (!path.empty()) g_unlink(path.c_str());
    fd = -1;
    path.clear();
  }
  void write_chunk(const char* data, std::size_t n) {
    while (!error && n > 0) {
      const ssize_t w = ::write(fd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error = w < 0 ? errno : EIO;
        break;
      }
      data += w;
      n -= static_cast<std::size_t>(w);
    }
  }
};

Spool* spool_of(SoupServerMessage* msg) { return static_cast<Spool*>(g_object_get_data(G_OBJECT(msg), kSpoolKey)); }

void start_spool(SoupServerMessage* msg, const std::string& dir) {
  auto* spool = new Spool;
  g_object_set_data_full(G_OBJECT(msg), kSpoolKey, spool, [](gpointer p) { delete static_cast<Spool*>(p); });
  soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  g_autofree char* tmpl = g_build_filename(dir.c_str(), "body-XXXXXX", nullptr);
  spool->fd = g_mkstemp_full(tmpl, O_RDWR | O_CLOEXEC, 0600);
  if (spool->fd < 0) spool->error = errno ? errno : EIO;
  else spool->path = tmpl;
}

// Method, path and headers of a message whose body may not have been read.
Request request_head(SoupServerMessage* msg) {
  Request req;
  req.method = soup_server_message_get_method(msg);
  req.path = g_uri_get_path(soup_server_message_get_uri(msg));
  SoupMessageHeadersIter hit;
  const char *name, *value;
  soup_message_headers_iter_init(&hit, soup_server_message_get_request_headers(msg));
  while (soup_message_headers_iter_next(&hit, &name, &value)) {
    std::string lower_name = name;
    for (auto& c : lower_name) c = g_ascii_tolower(c);
    req.headers[lower_name] = value;
  }
  if (const char* host = soup_server_message_get_remote_host(msg)) req.remote_ip = host;
  return req;
}

Request to_request(SoupServerMessage* msg, GHashTable* query) {
  Request req = request_head(msg);
  if (query) {
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, query);
    while (g_hash_table_iter_next(&it, &key, &value))
      req.query[static_cast<const char*>(key)] = value ? static_cast<const char*>(value) : "";
  }
  if (const Spool* spool = spool_of(msg)) {
    req.body_file = spool->path;
    req.body_file_size = spool->size;
    return req;
  }
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  if (body) {
    g_autoptr(GBytes) bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    req.body.assign(data ? data : "", size);
  }
  return req;
}

void write_response(SoupServerMessage* msg, const Response& resp) {
  soup_server_message_set_status(msg, resp.status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : resp.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (keep_alive_leaks()) soup_message_headers_replace(headers, "Connection", "close");
  if (resp.status == 204 || resp.status == 304) return;
  if (resp.shared_body) {
    // libsoup would cut ranges out of a copy of the whole body; ranges are answered by the handler instead.
    soup_message_headers_remove(soup_server_message_get_request_headers(msg), "Range");
    soup_message_headers_replace(headers, "Content-Type", resp.content_type.c_str());
    soup_message_headers_set_content_length(headers, static_cast<goffset>(g_bytes_get_size(resp.shared_body.get())));
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), resp.shared_body.get());
    return;
  }
  soup_server_message_set_response(msg, resp.content_type.c_str(), SOUP_MEMORY_COPY, resp.body.data(),
                                   resp.body.size());
}

// A whole HTTP/1.1 answer that ends its connection, for a connection taken over from libsoup.
std::string closing_answer_text(const Response& resp) {
  std::string text = "HTTP/1.1 " + std::to_string(resp.status) + " " + soup_status_get_phrase(resp.status) + "\r\n";
  text += "Content-Type: " + resp.content_type + "\r\n";
  text += "Content-Length: " + std::to_string(resp.body.size()) + "\r\n";
  text += "Connection: close\r\n";
  for (const auto& [name, value] : resp.headers) text += name + ": " + value + "\r\n";
  return text + "\r\n" + resp.body;
}

}  // namespace

// A request whose body is refused: the connection is taken from libsoup once it has left its reading loop,
// gets the answer, and is closed after a short lingering read.
class Server::RefusedRequest {
 public:
  RefusedRequest(Server& server, std::uint64_t id, SoupServerMessage* msg, std::string answer)
      : server_(server), id_(id), msg_(ref_object(msg)), answer_(std::move(answer)), cancel_(g_cancellable_new()) {
    idle_ = g_idle_add(&RefusedRequest::on_idle, this);
  }
  ~RefusedRequest() {
    if (idle_) g_source_remove(idle_);
    if (timeout_) g_source_remove(timeout_);
    g_cancellable_cancel(cancel_.get());
    if (stream_) g_io_stream_close(stream_.get(), nullptr, nullptr);
  }
  RefusedRequest(const RefusedRequest&) = delete;
  RefusedRequest& operator=(const RefusedRequest&) = delete;

 private:
  static gboolean on_idle(gpointer data) {
    auto* self = static_cast<RefusedRequest*>(data);
    self->idle_ = 0;
    self->socket_ = ref_object(soup_server_message_get_socket(self->msg_.get()));
    self->stream_.reset(soup_server_message_steal_connection(self->msg_.get()));
    self->msg_.reset();
    if (!self->stream_) {
      self->finish();
      return G_SOURCE_REMOVE;
    }
    self->timeout_ = g_timeout_add_seconds(kLingerSeconds, &RefusedRequest::on_timeout, self);
    g_output_stream_write_all_async(g_io_stream_get_output_stream(self->stream_.get()), self->answer_.data(),
                                    self->answer_.size(), G_PRIORITY_DEFAULT, self->cancel_.get(),
                                    &RefusedRequest::on_written, self);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_timeout(gpointer data) {
    auto* self = static_cast<RefusedRequest*>(data);
    self->timeout_ = 0;
    g_cancellable_cancel(self->cancel_.get());  // the pending write or read ends and calls finish()
    return G_SOURCE_REMOVE;
  }

  static void on_written(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<RefusedRequest*>(data);
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr)) {
      self->finish();
      return;
    }
    g_socket_shutdown(self->socket_.get(), FALSE, TRUE, nullptr);  // the answer is complete
    self->read_more();
  }

  void read_more() {
    g_input_stream_read_async(g_io_stream_get_input_stream(stream_.get()), discard_.data(), discard_.size(),
                              G_PRIORITY_DEFAULT, cancel_.get(), &RefusedRequest::on_read, this);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<RefusedRequest*>(data);
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    self->drained_ += n > 0 ? n : 0;
    if (n <= 0 || self->drained_ > kLingerBytes) {
      self->finish();
      return;
    }
    self->read_more();
  }

  // Destroys this object; nothing may touch it afterwards.
  void finish() { server_.forget(id_); }

  Server& server_;
  std::uint64_t id_;
  GObjectPtr<SoupServerMessage> msg_;
  std::string answer_;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GSocket> socket_;
  GObjectPtr<GIOStream> stream_;
  std::array<char, 16 * 1024> discard_{};
  std::int64_t drained_ = 0;
  guint idle_ = 0;
  guint timeout_ = 0;
};

std::string channel_from_path(const std::string& path) {
  const std::string prefix = "/ws/";
  if (path.rfind(prefix, 0) != 0 || path.size() <= prefix.size() + 1 || path.back() != '/') return {};
  std::string name = path.substr(prefix.size(), path.size() - prefix.size() - 1);
  return Hub::known_channel(name) ? name : std::string();
}

namespace {
// A realtime channel, a meeting room's signalling or the push pages' socket.
bool socket_address(const std::string& path) {
  return !channel_from_path(path).empty() || !meeting_room_from_path(path).empty() || path == kPushSocketPath;
}
}  // namespace

Server::Server(App& app) : app_(app), server_(soup_server_new("server-header", "quorbit-service ", nullptr)) {
  g_signal_connect(server_.get(), "request-started", G_CALLBACK(&Server::on_request_started), this);
  soup_server_add_handler(server_.get(), nullptr, &Server::on_http, this, nullptr);
  // Channel requests: checked here, then upgraded by us (not by a libsoup WebSocket handler) so that the
  // connection's input can be capped.
  soup_server_add_handler(server_.get(), "/ws", &Server::on_ws_request, this, nullptr);
  // The meeting host's signalling and the push pages' deliveries, taken the same way.
  soup_server_add_handler(server_.get(), "/meet/signal", &Server::on_ws_request, this, nullptr);
  soup_server_add_handler(server_.get(), kPushSocketPath, &Server::on_ws_request, this, nullptr);
}

Server::~Server() {
  if (server_) {
    g_signal_handlers_disconnect_by_data(server_.get(), this);
    soup_server_disconnect(server_.get());
  }
  refused_.clear();
}

int Server::listen(const std::string& host, int port) {
  std::string address = host == "localhost" ? "127.0.0.1" : host;
  g_autoptr(GInetAddress) inet = g_inet_address_new_from_string(address.c_str());
  if (!inet) throw std::runtime_error("--host must be an IP address or localhost: " + host);
  g_autoptr(GSocketAddress) sock_address = g_inet_socket_address_new(inet, static_cast<guint16>(port));
  g_autoptr(GError) error = nullptr;
  auto fail = [&](const char* what) {
    return std::runtime_error(std::string("cannot ") + what + " on " + host + ":" + std::to_string(port) + ": " +
                              (error ? error->message : "unknown error"));
  };
  // Our own socket: GLib's default listen backlog of 10 makes a burst of clients wait seconds for SYN retries.
  g_autoptr(GSocket) socket =
      g_socket_new(g_inet_address_get_family(inet), G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
  if (!socket) throw fail("create a socket");
  g_socket_set_listen_backlog(socket, SOMAXCONN);
  if (!g_socket_bind(socket, sock_address, TRUE, &error)) throw fail("bind");
  if (!g_socket_listen(socket, &error)) throw fail("listen");
  if (!soup_server_listen_socket(server_.get(), socket, static_cast<SoupServerListenOptions>(0), &error))
    throw fail("listen");
  g_autoptr(GSocketAddress) bound = g_socket_get_local_address(socket, &error);
  if (!bound) throw fail("read the bound address");
  const int bound_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  const std::string shown = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  app_.set_own_origin("http://" + shown + ":" + std::to_string(bound_port));
  app_.set_bound_port(bound_port);
  return bound_port;
}

void Server::on_request_started(SoupServer*, SoupServerMessage* msg, gpointer data) {
  auto* self = static_cast<Server*>(data);
  // A client that stays silent this long (before or between requests, or mid-body) is dropped.
  if (GSocket* socket = soup_server_message_get_socket(msg))
    g_socket_set_timeout(socket, static_cast<guint>(self->app_.config.idle_timeout));
  g_signal_connect(msg, "got-headers", G_CALLBACK(&Server::on_got_headers), self);
  g_signal_connect(msg, "got-chunk", G_CALLBACK(&Server::on_got_chunk), self);
}

void Server::on_got_headers(SoupServerMessage* msg, gpointer data) {
  auto* self = static_cast<Server*>(data);
  const char* method = soup_server_message_get_method(msg);
  const auto policy = self->app_.body_policy(method, g_uri_get_path(soup_server_message_get_uri(msg)));
  const std::int64_t limit = policy.limit;
  g_object_set_data(G_OBJECT(msg), kBodyLimitKey, GSIZE_TO_POINTER(static_cast<gsize>(limit)));
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      soup_message_headers_get_content_length(headers) > limit) {
    self->refuse_body(msg, limit);
    return;
  }
  if (policy.to_disk && soup_message_headers_get_encoding(headers) != SOUP_ENCODING_NONE)
    start_spool(msg, self->app_.incoming_dir());
}

void Server::on_got_chunk(SoupServerMessage* msg, GBytes* chunk, gpointer data) {
  auto* self = static_cast<Server*>(data);
  const auto limit = static_cast<std::int64_t>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(msg), kBodyLimitKey)));
  if (Spool* spool = spool_of(msg)) {
    if (g_object_get_data(G_OBJECT(msg), kRefusedKey)) return;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    spool->size += static_cast<std::int64_t>(size);
    if (limit > 0 && spool->size > limit) {
      self->refuse_body(msg, limit);
      return;
    }
    spool->write_chunk(data, size);
    return;
  }
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  if (limit > 0 && body && body->length > limit) self->refuse_body(msg, limit);
}

void Server::refuse_body(SoupServerMessage* msg, std::int64_t limit) {
  if (g_object_get_data(G_OBJECT(msg), kRefusedKey)) return;
  g_object_set_data(G_OBJECT(msg), kRefusedKey, GINT_TO_POINTER(1));
  Response resp = Response::json(413, {{"detail", "The body is larger than " + std::to_string(limit) + " bytes."}});
  app_.add_cors_headers(request_head(msg), resp);
  // Stop reading; the answer goes out once libsoup has returned from the signal that brought us here.
  soup_server_message_pause(msg);
  const std::uint64_t id = next_refused_id_++;
  refused_.emplace(id, std::make_unique<RefusedRequest>(*this, id, msg, closing_answer_text(resp)));
}

void Server::forget(std::uint64_t refused_id) { refused_.erase(refused_id); }

namespace {

// A request whose answer comes later: the message is paused until then, and left alone when the client has
// gone meanwhile.
struct WaitingMessage {
  GObjectPtr<SoupServerMessage> msg;
  gulong disconnected = 0;
  bool paused = false;
  bool gone = false;
  bool answered = false;

  explicit WaitingMessage(SoupServerMessage* m) : msg(ref_object(m)) {
    disconnected = g_signal_connect(m, "disconnected", G_CALLBACK(&WaitingMessage::on_gone), this);
  }
  ~WaitingMessage() { g_signal_handler_disconnect(msg.get(), disconnected); }
  WaitingMessage(const WaitingMessage&) = delete;
  WaitingMessage& operator=(const WaitingMessage&) = delete;

  static void on_gone(SoupServerMessage*, gpointer data) { static_cast<WaitingMessage*>(data)->gone = true; }

  void answer(const Response& resp) {
    answered = true;
    if (gone) return;
    write_response(msg.get(), resp);
    if (paused) soup_server_message_unpause(msg.get());
  }
};

}  // namespace

void Server::on_http(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query, gpointer data) {
  auto* self = static_cast<Server*>(data);
  if (const Spool* spool = spool_of(msg); spool && spool->error) {
    Response resp = spool->error == ENOSPC
                        ? Response::json(507, {{"detail", "Storage full: the service has no room for this body."}})
                        : Response::json(500, {{"detail", "The body could not be received."}});
    self->app_.add_cors_headers(request_head(msg), resp);
    write_response(msg, resp);
    return;
  }
  Response resp = self->app_.handle(to_request(msg, query));
  if (Spool* spool = spool_of(msg)) spool->discard();
  if (!resp.later) {
    write_response(msg, resp);
    return;
  }
  auto waiting = std::make_shared<WaitingMessage>(msg);
  resp.later->on_finish([waiting](Response answer) { waiting->answer(answer); });
  if (!waiting->answered) {
    soup_server_message_pause(msg);
    waiting->paused = true;
  }
}

void Server::on_ws_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto* self = static_cast<Server*>(data);
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  if (!socket_address(path)) {
    write_response(msg, Response::json(404, {{"detail", "Not found."}}));
  } else if (origin && !self->app_.origin_allowed(origin)) {
    write_response(msg, Response::json(403, {{"detail", "Origin not allowed."}}));
  } else if (!soup_message_headers_header_contains(headers, "Upgrade", "websocket")) {
    write_response(msg, Response::json(400, {{"detail", "This address takes WebSocket connections only."}}));
  } else if (soup_websocket_server_process_handshake(msg, nullptr, nullptr, nullptr, nullptr)) {
    // No extensions are offered: compressed frames could unpack far beyond the cap.
    g_signal_connect(msg, "wrote-informational", G_CALLBACK(&Server::on_ws_upgraded), self);
  } else if (keep_alive_leaks()) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
  }
}

void Server::on_ws_upgraded(SoupServerMessage* msg, gpointer data) {
  auto* self = static_cast<Server*>(data);
  if (soup_server_message_get_status(msg) != SOUP_STATUS_SWITCHING_PROTOCOLS) return;
  const std::string path = g_uri_get_path(soup_server_message_get_uri(msg));
  const char* origin_header = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Origin");
  const std::string origin = origin_header ? origin_header : "";
  g_autoptr(GUri) uri = g_uri_ref(soup_server_message_get_uri(msg));
  g_autoptr(GIOStream) transport = soup_server_message_steal_connection(msg);
  if (!transport) return;
  const auto max_frame = static_cast<std::uint64_t>(self->app_.config.max_frame_bytes);
  GObjectPtr<GIOStream> capped = cap_websocket_messages(transport, max_frame);
  g_autoptr(SoupWebsocketConnection) conn = soup_websocket_connection_new(
      capped.get(), uri, SOUP_WEBSOCKET_CONNECTION_SERVER, origin.empty() ? nullptr : origin.c_str(), nullptr,
      nullptr);
  soup_websocket_connection_set_max_incoming_payload_size(conn, max_frame);
  if (const std::string channel = channel_from_path(path); !channel.empty())
    self->app_.hub.accept(conn, channel, transport);
  else if (const std::string room = meeting_room_from_path(path); !room.empty())
    self->app_.meetings.accept(conn, transport, room);
  else
    self->app_.pushes.accept(conn, transport);
}

}  // namespace qs
