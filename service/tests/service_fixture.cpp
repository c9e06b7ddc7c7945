/*
 * Starts the service executable as a child process on port 0 with its own data directory, learns
 * the real port from the child's log, and then talks to it three ways: synchronous HTTP through
 * the Service's libsoup session, WebSockets through Channel, which pumps the default GLib main
 * context, and hand-written bytes through RawConnection on a plain TCP socket. start must have
 * found the port before url, exchange or any helper built on them is used, and stop ends the child
 * with SIGTERM and waits for it. last_code reads the dev outbox, so register_user and login_email
 * need the service to run with --dev-outbox.
 */
#include "service_fixture.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qs_test {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Deletes depth first. Entries are listed without following symlinks, so a link to a directory is
// unlinked rather than entered and nothing outside path is removed. If the listing fails, `it` is
// null and only the closing rmdir runs.
void remove_tree(const std::string& path) {
  g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
  g_autoptr(GFileEnumerator) it =
      g_file_enumerate_children(file, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
  while (it) {
    g_autoptr(GFileInfo) info = g_file_enumerator_next_file(it, nullptr, nullptr);
    if (!info) break;
    std::string child = path + "/" + g_file_info_get_name(info);
    if (g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY) remove_tree(child);
    else g_unlink(child.c_str());
  }
  g_rmdir(path.c_str());
}

}  // namespace

TempDir::TempDir() {
  g_autofree char* dir = g_dir_make_tmp("quorbit-service-test-XXXXXX", nullptr);
  if (!dir) throw std::runtime_error("cannot make a temporary directory");
  path = dir;
}

TempDir::~TempDir() { remove_tree(path); }

// With no data_dir the Service owns a fresh TempDir that is removed with it; a given directory is
// used as it stands and outlives the Service, so its data can be used again.
Service::Service(std::vector<std::string> extra_args, std::string data_dir) : args_(std::move(extra_args)) {
  if (data_dir.empty()) {
    own_dir_ = std::make_unique<TempDir>();
    data_dir_ = own_dir_->path;
  } else {
    data_dir_ = data_dir;
  }
  session_.reset(soup_session_new());
  start();
}

// stop runs in the destructor's body, before any member is destroyed, so the child has exited
// before own_dir_ deletes the directory it writes to.
Service::~Service() { stop(); }

// Runs the executable to completion with stderr merged into the piped stdout and returns the exit
// status with everything printed. No --port or --data-dir is added, so callers supply what they
// need; a spawn failure throws with GLib's message.
std::pair<int, std::string> Service::run_once(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {QUORBIT_SERVICE_BIN};
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GSubprocess) p = g_subprocess_newv(
      argv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE),
      &error);
  if (!p) throw std::runtime_error(error->message);
  g_autofree char* out = nullptr;
  g_subprocess_communicate_utf8(p, nullptr, nullptr, &out, nullptr, nullptr);
  return {g_subprocess_get_exit_status(p), out ? out : ""};
}

void Service::start() {
  // A fresh log per start: a restart must not read the previous run's "listening" line.
  static int starts = 0;
  // starts is shared by every Service in the test process, so logs are named service-1.log,
  // service-2.log and so on, and two Services on one data directory never read each other's log.
  log_path_ = data_dir_ + "/service-" + std::to_string(++starts) + ".log";
  std::vector<std::string> args = {QUORBIT_SERVICE_BIN, "--port", "0", "--data-dir", data_dir_};
  args.insert(args.end(), args_.begin(), args_.end());
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_set_stdout_file_path(launcher, log_path_.c_str());
  g_autoptr(GError) error = nullptr;
  process_.reset(g_subprocess_launcher_spawnv(launcher, argv.data(), &error));
  if (!process_) throw std::runtime_error(error->message);
  static const std::regex ready("quorbit-service listening on http://127\\.0\\.0\\.1:([0-9]+)");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch m;
    std::string log = slurp(log_path_);
    if (std::regex_search(log, m, ready)) {
      port_ = std::stoi(m[1]);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("the service did not start: " + slurp(log_path_));
}

// Returns at once when no child is held, so a second stop, or the destructor after an explicit
// stop, does nothing. Waiting after SIGTERM reaps the child before process_ is released, so start
// can follow for a restart.
void Service::stop() {
  if (!process_) return;
  g_subprocess_send_signal(process_.get(), SIGTERM);
  g_subprocess_wait(process_.get(), nullptr, nullptr);
  process_.reset();
}

int Service::pid() const { return std::stoi(g_subprocess_get_identifier(process_.get())); }

// Counts the entries of /proc/<pid>/fd, one per open descriptor, since g_dir_read_name skips "."
// and ".."; an unreadable directory yields 0.
int Service::open_fds() const {
  g_autoptr(GDir) dir = g_dir_open(("/proc/" + std::to_string(pid()) + "/fd").c_str(), 0, nullptr);
  int n = 0;
  while (dir && g_dir_read_name(dir)) ++n;
  return n;
}

std::string Service::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

HttpResult Service::get_path(const std::string& path, const std::map<std::string, std::string>& headers) {
  return exchange("GET", path, std::nullopt, "", headers, std::nullopt);
}

HttpResult Service::call(const std::string& method, const std::string& api_path, const std::optional<Json>& body,
                         const std::string& token, const std::map<std::string, std::string>& headers,
                         const std::optional<std::string>& raw_body) {
  return exchange(method, "/api-general" + api_path, body, token, headers, raw_body);
}

HttpResult Service::exchange(const std::string& method, const std::string& full, const std::optional<Json>& body,
                             const std::string& token, const std::map<std::string, std::string>& headers,
                             const std::optional<std::string>& raw_body) {
  g_autoptr(SoupMessage) msg = soup_message_new(method.c_str(), url(full).c_str());
  if (!msg) throw std::runtime_error("bad address " + full);
  SoupMessageHeaders* req_headers = soup_message_get_request_headers(msg);
  if (!token.empty()) soup_message_headers_replace(req_headers, "Authorization", ("Bearer " + token).c_str());
  // raw_body wins over body, and either is sent as application/json; with neither, no body is set.
  // Form senders therefore pass their bytes as raw_body and replace Content-Type through headers,
  // which the loop below applies after the body's type.
  std::string payload = raw_body ? *raw_body : body ? body->dump() : std::string();
  if (raw_body || body) {
    g_autoptr(GBytes) bytes = g_bytes_new(payload.data(), payload.size());
    soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
  }
  // Given headers win over the body's type; an empty value removes the header.
  for (const auto& [k, v] : headers) {
    if (v.empty()) soup_message_headers_remove(req_headers, k.c_str());
    else soup_message_headers_replace(req_headers, k.c_str(), v.c_str());
  }
  g_autoptr(GError) error = nullptr;
  // Only a failed exchange, such as a refused connection, gives no bytes and throws; an HTTP error
  // status still returns its body, so 4xx and 5xx answers come back as ordinary results.
  g_autoptr(GBytes) answer = soup_session_send_and_read(session_.get(), msg, nullptr, &error);
  if (!answer) throw std::runtime_error(method + " " + full + ": " + (error ? error->message : "no answer"));
  HttpResult r;
  r.status = static_cast<int>(soup_message_get_status(msg));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
  r.raw.assign(data ? data : "", size);
  r.body = Json::parse(r.raw, nullptr, false);
  if (r.body.is_discarded()) r.body = nullptr;
  SoupMessageHeadersIter it;
  const char *name, *value;
  soup_message_headers_iter_init(&it, soup_message_get_response_headers(msg));
  while (soup_message_headers_iter_next(&it, &name, &value)) {
    std::string lower = name;
    for (auto& c : lower) c = g_ascii_tolower(c);
    r.headers[lower] = value;
  }
  return r;
}

// Walks the outbox from its last entry backwards and returns the first code sent to the address,
// so the latest entry for it wins. With no match the test is marked failed but goes on with an
// empty code, so the following confirm call fails with its own message.
std::string Service::last_code(const std::string& to) {
  auto outbox = get_path("/dev/outbox/").body;
  // The service keeps e-mail addresses in lower case.
  g_autofree char* wanted = g_ascii_strdown(to.c_str(), -1);
  for (auto it = outbox.rbegin(); it != outbox.rend(); ++it)
    if ((*it)["to"] == wanted) return (*it)["code"];
  ADD_FAILURE() << "no code was sent to " << to;
  return "";
}

// Registration takes two steps: the first answer carries a verify_id while the code goes to the
// outbox, and confirming with both yields the tokens. A failed step is recorded with the raw
// answer and the test continues with whatever body came back.
Json Service::register_user(const std::string& username, const std::string& email) {
  auto r = call("POST", "/auth/v1/register/", Json{{"username", username}, {"main_email", email}});
  EXPECT_EQ(r.status, 200) << r.raw;
  auto c = call("POST", "/auth/v1/register/confirm/",
                Json{{"verify_id", r.body["verify_id"]}, {"verify_token", last_code(email)},
                     {"session", "test session"}, {"device_id", "test-device"}});
  EXPECT_EQ(c.status, 200) << c.raw;
  return c.body;
}

Json Service::login_email(const std::string& email) {
  auto r = call("POST", "/auth/v1/login-email/", Json{{"data", email}});
  EXPECT_EQ(r.status, 200) << r.raw;
  auto c = call("POST", "/auth/v1/login-email/confirm/",
                Json{{"verify_id", r.body["verify_id"]}, {"verify_token", last_code(email)},
                     {"session_name", "login session"}, {"device_id", "dev"}, {"is_safe_login", false}});
  EXPECT_EQ(c.status, 200) << c.raw;
  return c.body;
}

// ---------------------------------------------------------------------------------------------------------------

void spin(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Channel::Channel(Service& service, const std::string& channel, const std::string& origin)
    : Channel(service, Path{"/ws/" + channel + "/"}, origin) {}

// Turns the asynchronous handshake into a blocking one by iterating the default main context for
// up to 5 seconds until the callback sets done. After a refused handshake or a timeout conn_ stays
// null, which connected() reports; an empty origin sends no Origin header.
Channel::Channel(Service& service, const Path& path, const std::string& origin) {
  session_.reset(soup_session_new());
  g_autoptr(SoupMessage) msg = soup_message_new("GET", service.url(path.value).c_str());
  struct Wait {
    bool done = false;
    SoupWebsocketConnection* conn = nullptr;
  } wait;
  // The unary plus turns the captureless lambda into the plain function pointer
  // GAsyncReadyCallback needs. The error is dropped, so a refusal shows only as a null connection.
  auto callback = +[](GObject* source, GAsyncResult* result, gpointer data) {
    auto* w = static_cast<Wait*>(data);
    w->conn = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr);
    w->done = true;
  };
  soup_session_websocket_connect_async(session_.get(), msg, origin.empty() ? nullptr : origin.c_str(), nullptr,
                                       G_PRIORITY_DEFAULT, nullptr, callback, &wait);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!wait.done && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  conn_.reset(wait.conn);
  if (conn_) g_signal_connect(conn_.get(), "message", G_CALLBACK(&Channel::on_message), this);
}

// Disconnecting first keeps frames that arrive during closing away from an object being destroyed.
// A close frame is sent only on an open socket, and the 20 ms spin lets it go out before the
// connection and session are released.
Channel::~Channel() {
  if (!conn_) return;
  g_signal_handlers_disconnect_by_data(conn_.get(), this);
  if (soup_websocket_connection_get_state(conn_.get()) == SOUP_WEBSOCKET_STATE_OPEN)
    soup_websocket_connection_close(conn_.get(), SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
  spin(20);
}

void Channel::send(const std::string& text) { soup_websocket_connection_send_text(conn_.get(), text.c_str()); }

void Channel::on_message(SoupWebsocketConnection*, gint, GBytes* message, gpointer self) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
  static_cast<Channel*>(self)->frames_.emplace_back(data ? data : "", size);
}

// Sleeps 2 ms only when no event was ready, so a burst is drained without delay. The returned
// vector holds every frame so far, possibly more than count, or fewer after a timeout, so callers
// check its size.
const std::vector<std::string>& Channel::wait_frames(std::size_t count, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (frames_.size() < count && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return frames_;
}

// The condition is checked once more at the deadline so a change just before it still counts. The
// main context is not iterated here, so a condition that waits on Channel frames cannot advance.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------------------

RawConnection::RawConnection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket() failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    throw std::runtime_error("cannot connect to the service");
  }
}

RawConnection::~RawConnection() { close(fd_); }

// send may write only part of the buffer, hence the loop. MSG_NOSIGNAL makes writing to a
// connection the service has closed return an error instead of raising SIGPIPE in the test
// process; EINTR is retried, and any other error or a zero write gives false.
bool RawConnection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Bytes accumulate in received_ across calls, so done always sees everything read on this
// connection. poll waits at most the remaining time, and a timeout loops back to the deadline
// check. recv returning 0 or an error sets closed_, which ends this and every later call.
const std::string& RawConnection::read_until(const std::function<bool(const std::string&)>& done, int limit_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!closed_ && !done(received_)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[16384];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) closed_ = true;
    else received_.append(buffer, static_cast<std::size_t>(n));
  }
  return received_;
}

HttpResult RawConnection::read_answer(int limit_ms) {
  // Complete when the head has arrived and as many body bytes as Content-Length says.
  auto complete = [](const std::string& text) {
    // Example: "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello" is complete once end + 4 + 5
    // bytes are in; without Content-Length the head alone completes it.
    auto end = text.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    static const std::regex length("\r\n[Cc]ontent-[Ll]ength: *([0-9]+)");
    std::smatch m;
    std::string head = text.substr(0, end + 2);
    std::size_t want = std::regex_search(head, m, length) ? std::stoul(m[1]) : 0;
    return text.size() >= end + 4 + want;
  };
  const std::string& text = read_until(complete, limit_ms);
  HttpResult r;
  auto end = text.find("\r\n\r\n");
  // Anything not starting "HTTP/1." or without a full head, including nothing before the deadline,
  // leaves status 0. The status is read at fixed offsets 9 to 11, e.g. "HTTP/1.1 404 Not Found"
  // gives 404.
  if (text.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return r;
  r.status = std::stoi(text.substr(9, 3));
  std::istringstream head(text.substr(0, end));
  std::string line;
  std::getline(head, line);
  while (std::getline(head, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    for (auto& c : name) c = static_cast<char>(g_ascii_tolower(c));
    value.erase(0, value.find_first_not_of(' '));
    if (!value.empty() && value.back() == '\r') value.pop_back();
    r.headers[name] = value;
  }
  r.raw = text.substr(end + 4);
  r.body = Json::parse(r.raw, nullptr, false);
  if (r.body.is_discarded()) r.body = nullptr;
  return r;
}

}  // namespace qs_test
