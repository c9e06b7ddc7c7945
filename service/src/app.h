// The service as a whole: configuration, storage, token signing, code delivery, realtime hub and the
// route table. handle() answers one HTTP request without touching the network layer.
#pragma once

#include "areas/calls/meeting_relay.h"
#include "areas/push/push_relay.h"
#include "avatars.h"
#include "code_limits.h"
#include "config.h"
#include "db.h"
#include "http.h"
#include "link_previews.h"
#include "outbox.h"
#include "process_queue.h"
#include "realtime.h"
#include "tokens.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qs {

class App;

struct Caller {
  std::int64_t user_id = 0;
  std::int64_t session_id = 0;
  std::string username;
};

// Everything one handler call needs. Writes go through `db` inside the request's transaction.
class Ctx {
 public:
  Ctx(App& app, const Request& req, std::map<std::string, std::string> params);

  App& app;
  Database& db;
  const Request& req;
  std::optional<Caller> caller;

  const Caller& user() const;
  // The body as a JSON object; malformed or non-object bodies end the request with 400.
  const Json& body();
  const std::string& param(const std::string& name) const;
  // A path parameter that must be a positive integer id; anything else is 404.
  std::int64_t id_param(const std::string& name) const;

  // Side effects that must only happen once the data is stored (realtime frames, code delivery).
  void after_commit(std::function<void()> action) { commit_actions_.push_back(std::move(action)); }
  // Bookkeeping that must survive a failed request (e.g. counting wrong code attempts).
  void after_rollback(std::function<void()> action) { rollback_actions_.push_back(std::move(action)); }

 private:
  friend class App;
  std::map<std::string, std::string> params_;
  std::optional<Json> body_;
  std::vector<std::function<void()>> commit_actions_;
  std::vector<std::function<void()>> rollback_actions_;
};

using Handler = Response (*)(Ctx&);
enum class Access { Public, User };
// What a route accepts as a request body: JSON, or also multipart forms, or only multipart forms written to
// disk while they arrive (uploads of large files, which must not be held in memory).
enum class BodyKind { Json, JsonOrMultipart, MultipartToDisk };

struct Route {
  std::string method;
  PathPattern pattern;
  Access access;
  Handler handler;
  std::int64_t max_body_bytes = 0;  // 0: the service-wide --max-body-bytes
  BodyKind body = BodyKind::Json;
};

std::vector<Route> build_routes(const Config& config);

class App {
 public:
  explicit App(Config config);

  Response handle(const Request& req);
  // Origins that may read answers (CORS): the desktop shell and loopback pages.
  bool origin_allowed(const std::string& origin) const;
  // Origins that may change state: those above and the service's own address.
  bool writer_allowed(const Request& req) const;
  // The largest body a request for this method and path may carry, and whether it goes to disk as it
  // arrives; known before the body is read.
  struct BodyPolicy {
    std::int64_t limit = 0;
    bool to_disk = false;
  };
  BodyPolicy body_policy(const std::string& method, const std::string& path) const;
  // Where bodies written to disk and other short-lived files go (emptied at start).
  std::string incoming_dir() const;
  // The address links to stored files start with.
  std::string storage_url() const;
  // Adds the CORS headers an answer to `req` carries.
  void add_cors_headers(const Request& req, Response& resp) const;
  // The address the service listens on, for writer_allowed(); set once listening.
  void set_own_origin(std::string origin) { own_origin_ = std::move(origin); }
  void set_bound_port(int port) { bound_port_ = port; }

  Config config;
  Database db;
  TokenSigner signer;
  Outbox outbox;
  Hub hub;
  // The stand-ins for the meeting host and the push service.
  MeetingRelay meetings;
  PushRelay pushes{config.dev_outbox};
  CodeLimits code_limits{kCodeLimitWindow};
  LinkPreviewer previews{config.allow_loopback_previews};
  // Helper programs: video conversions one at a time, quick probes beside them.
  ProcessQueue conversions{1};
  ProcessQueue probes{2};

 private:
  const Route* find_route(const std::string& method, const std::string& path,
                          std::map<std::string, std::string>* params, bool* path_known) const;
  Response dispatch(const Request& req);
  Response run_route(const Route& route, const Request& req, std::map<std::string, std::string> params);
  std::vector<Route> routes_;
  Avatars avatars_;
  std::string own_origin_;
  int bound_port_ = 0;
};

// The answer to a request that failed in the database: busy (503), disk full (507) or otherwise (500).
Response database_error_answer(const DbError& e);

// Creates the data directory (mode 0700) when needed.
void ensure_data_dir(const std::string& dir);

}  // namespace qs
