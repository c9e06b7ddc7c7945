// The service as a whole: configuration, storage, token signing, code delivery, realtime hub and the
// route table. handle() answers one HTTP request without touching the network layer.
#pragma once

#include "avatars.h"
#include "config.h"
#include "db.h"
#include "http.h"
#include "outbox.h"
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

struct Route {
  std::string method;
  PathPattern pattern;
  Access access;
  Handler handler;
};

std::vector<Route> build_routes(const Config& config);

class App {
 public:
  explicit App(Config config);

  Response handle(const Request& req);
  bool origin_allowed(const std::string& origin) const;

  Config config;
  Database db;
  TokenSigner signer;
  Outbox outbox;
  Hub hub;

 private:
  Response dispatch(const Request& req);
  Response run_route(const Route& route, const Request& req, std::map<std::string, std::string> params);
  std::vector<Route> routes_;
  Avatars avatars_;
};

// Creates the data directory (mode 0700) when needed.
void ensure_data_dir(const std::string& dir);

}  // namespace qs
