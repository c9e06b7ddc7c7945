#include "app.h"

#include "migrations.h"
#include "session_auth.h"
#include "static_files.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <charconv>
#include <cstdio>
#include <regex>

namespace qs {

namespace {

constexpr std::size_t kMaxBody = 8 * 1024 * 1024;
const char* kAllowMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
const char* kAllowHeaders = "Authorization, Content-Type";

std::string db_path(const std::string& dir) {
  std::unique_ptr<char, decltype(&g_free)> p(g_build_filename(dir.c_str(), "quorbit.sqlite3", nullptr), &g_free);
  return p.get();
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

void ensure_data_dir(const std::string& dir) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
    throw std::runtime_error("cannot create the data directory " + dir);
}

// ---------------------------------------------------------------------------------------------------------------

Ctx::Ctx(App& a, const Request& r, std::map<std::string, std::string> params)
    : app(a), db(a.db), req(r), params_(std::move(params)) {}

const Caller& Ctx::user() const {
  if (!caller) throw unauthorized();
  return *caller;
}

const Json& Ctx::body() {
  if (!body_) {
    auto parsed = Json::parse(req.body, nullptr, false);
    if (parsed.is_discarded()) throw bad_request("The body is not valid JSON.");
    if (!parsed.is_object()) throw bad_request("The body must be a JSON object.");
    body_ = std::move(parsed);
  }
  return *body_;
}

const std::string& Ctx::param(const std::string& name) const {
  auto it = params_.find(name);
  if (it == params_.end()) throw not_found();
  return it->second;
}

std::int64_t Ctx::id_param(const std::string& name) const {
  const std::string& text = param(name);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v <= 0) throw not_found();
  return v;
}

// ---------------------------------------------------------------------------------------------------------------

App::App(Config cfg)
    : config(std::move(cfg)),
      db((ensure_data_dir(config.data_dir), db_path(config.data_dir))),
      signer(load_or_create_secret(config.data_dir)),
      outbox(config.dev_outbox),
      routes_(build_routes(config)) {
  migrate(db);
  // Codes that can no longer be used are kept a day for diagnosis, then dropped.
  db.run("DELETE FROM verifications WHERE expires_at < ?", now_seconds() - 24 * 3600);
  hub.set_authenticator([this](const std::string& token) -> std::optional<PeerIdentity> {
    auto who = authenticate_token(*this, token);
    if (!who) return std::nullopt;
    return PeerIdentity{who->user_id, who->session_id};
  });
}

bool App::origin_allowed(const std::string& origin) const {
  static const std::regex loopback(R"(^http://(127\.0\.0\.1|localhost|\[::1\])(:[0-9]{1,5})?$)");
  return origin == "quorbit://localhost" || std::regex_match(origin, loopback);
}

Response App::handle(const Request& req) {
  const std::string origin = req.header("origin");
  const bool cors = !origin.empty() && origin_allowed(origin);
  Response resp;
  if (req.method == "OPTIONS") {
    resp = cors ? Response::bytes(204, "text/plain", "") : Response::json(403, {{"detail", "Origin not allowed."}});
    if (cors) {
      resp.headers.emplace_back("Access-Control-Allow-Methods", kAllowMethods);
      resp.headers.emplace_back("Access-Control-Allow-Headers", kAllowHeaders);
      resp.headers.emplace_back("Access-Control-Max-Age", "600");
    }
  } else {
    resp = dispatch(req);
  }
  if (cors) {
    resp.headers.emplace_back("Access-Control-Allow-Origin", origin);
    resp.headers.emplace_back("Vary", "Origin");
  }
  return resp;
}

Response App::dispatch(const Request& req) {
  bool path_known = false;
  for (const auto& route : routes_) {
    std::map<std::string, std::string> params;
    if (!route.pattern.match(req.path, params)) continue;
    path_known = true;
    if (route.method == req.method) return run_route(route, req, std::move(params));
  }
  if (path_known) return Response::json(405, {{"detail", "Method \"" + req.method + "\" not allowed."}});

  const bool service_path = starts_with(req.path, "/api-general/") || starts_with(req.path, "/api-sfs/") ||
                            starts_with(req.path, "/api-dfs/") || starts_with(req.path, "/ws/") ||
                            starts_with(req.path, "/dev/") || starts_with(req.path, "/avatars/");
  if (req.method == "GET" || req.method == "HEAD") {
    if (auto png = avatars_.lookup(req.path)) {
      Response r = Response::bytes(200, "image/png", *png);
      r.headers.emplace_back("Cache-Control", "public, max-age=86400");
      return r;
    }
    if (!service_path && !config.web_root.empty()) return serve_static(config.web_root, req.path);
  }
  return Response::json(404, {{"detail", "Not found."}});
}

Response App::run_route(const Route& route, const Request& req, std::map<std::string, std::string> params) {
  if (req.body.size() > kMaxBody) return Response::json(413, {{"detail", "The body is too large."}});
  Ctx ctx(*this, req, std::move(params));
  try {
    if (route.access == Access::User) {
      ctx.caller = authenticate_request(*this, req);
      if (!ctx.caller) throw unauthorized();
    }
    Response resp;
    {
      Transaction tx(db);
      resp = route.handler(ctx);
      tx.commit();
    }
    for (auto& action : ctx.commit_actions_) action();
    return resp;
  } catch (const ApiError& e) {
    for (auto& action : ctx.rollback_actions_) {
      try {
        action();
      } catch (const std::exception& inner) {
        std::fprintf(stderr, "quorbit-service: bookkeeping after a failed request: %s\n", inner.what());
      }
    }
    return Response::json(e.status, e.body);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorbit-service: %s %s failed: %s\n", req.method.c_str(), route.pattern.text().c_str(),
                 e.what());
    return Response::json(500, {{"detail", "Internal server error."}});
  }
}

}  // namespace qs
