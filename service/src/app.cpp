/*
 * Turns one parsed HTTP request into a Response. handle() answers CORS preflights itself and
 * passes everything else to dispatch(), which matches the route table, falls back to avatars and
 * static files, or answers 404 or 405. A matched route goes through run_route(), which checks body
 * size, media type and writer origin before it builds a Ctx, authenticates the caller and runs the
 * handler inside one database transaction. Ctx carries the path parameters, the lazily parsed JSON
 * body and the actions queued for after commit or after a failed request. Deferred answers
 * (resp.later) get their CORS headers through a decoration that runs when they are finally
 * written.
 */
#include "app.h"

#include "migrations.h"
#include "session_auth.h"
#include "static_files.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <regex>

namespace qs {

namespace {

// Sent only in answers to allowed preflights; listing Range lets cross-origin pages send a Range
// header.
const char* kAllowMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
const char* kAllowHeaders = "Authorization, Content-Type, Range";

// Fixed database file name inside the data directory; g_autofree frees the GLib string once it has
// been copied into the returned std::string.
std::string db_path(const std::string& dir) {
  g_autofree char* p = g_build_filename(dir.c_str(), "quorbit.sqlite3", nullptr);
  return p;
}

// rfind starting at position 0 can only match at the very start, so this is a prefix test.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// These methods need an allowed writer origin and run in a write transaction; GET, HEAD and
// OPTIONS do not.
bool changes_state(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// The media type of a Content-Type value, lower-cased and without parameters.
std::string media_type(const std::string& content_type) {
  // For "Application/JSON ; charset=utf-8" the part before ';' is trimmed to "Application/JSON"
  // and lower-cased to "application/json". An empty or all-blank header gives an empty string,
  // which no BodyKind accepts.
  std::string type = content_type.substr(0, content_type.find(';'));
  auto b = type.find_first_not_of(" \t"), e = type.find_last_not_of(" \t");
  type = b == std::string::npos ? std::string() : type.substr(b, e - b + 1);
  for (auto& c : type) c = g_ascii_tolower(c);
  return type;
}

// The final return is reached only for a BodyKind value outside the three listed cases.
bool body_type_accepted(const Route& route, const Request& req) {
  const std::string type = media_type(req.header("content-type"));
  switch (route.body) {
    case BodyKind::Json: return type == "application/json";
    case BodyKind::JsonOrMultipart: return type == "application/json" || type == "multipart/form-data";
    case BodyKind::MultipartToDisk: return type == "multipart/form-data";
  }
  return false;
}

// A Host header that names an IP address (not a name, which DNS could point anywhere).
bool host_is_ip_literal(const std::string& host) {
  std::string name = host;
  // A bracketed IPv6 host such as "[::1]:8080" keeps only "::1"; without a closing bracket it is
  // rejected.
  if (!name.empty() && name.front() == '[') {
    auto close = name.find(']');
    if (close == std::string::npos) return false;
    name = name.substr(1, close - 1);
  } else if (auto colon = name.rfind(':'); colon != std::string::npos) {
    name = name.substr(0, colon);
  }
  return g_hostname_is_ip_address(name.c_str());
}

}  // namespace

// Busy and storage-full are the two failures a client can act on, so they get their own statuses;
// Retry-After asks for a retry after one second. Any other DbError becomes a plain 500 that does
// not carry its text.
Response database_error_answer(const DbError& e) {
  if (e.busy()) {
    Response r = Response::json(503, {{"detail", "The database is busy; try again in a moment."}});
    r.headers.emplace_back("Retry-After", "1");
    return r;
  }
  if (e.storage_full())
    return Response::json(507, {{"detail", "Storage full: the service has no room to store this change."}});
  return Response::json(500, {{"detail", "Internal server error."}});
}

// The 0700 mode applies to directories this call creates; an existing directory makes
// g_mkdir_with_parents return 0, so later starts succeed.
void ensure_data_dir(const std::string& dir) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
    throw std::runtime_error("cannot create the data directory " + dir);
}

// ---------------------------------------------------------------------------------------------------------------

Ctx::Ctx(App& a, const Request& r, std::map<std::string, std::string> params)
    : app(a), db(a.db), req(r), params_(std::move(params)) {}

// A Public route has no caller unless the handler sets one, so calling this there ends the request
// with the unauthorized() error.
const Caller& Ctx::user() const {
  if (!caller) throw unauthorized();
  return *caller;
}

// Parses req.body once and caches it in body_, so later calls return the same object. The depth
// check comes first so a too-deep document gets its own message instead of the generic
// invalid-JSON one.
const Json& Ctx::body() {
  if (!body_) {
    auto parsed = parse_json(req.body);
    if (parsed.too_deep)
      throw bad_request("The body nests arrays and objects more than " + std::to_string(kMaxJsonDepth) +
                        " levels deep.");
    if (parsed.value.is_discarded()) throw bad_request("The body is not valid JSON.");
    if (!parsed.value.is_object()) throw bad_request("The body must be a JSON object.");
    body_ = std::move(parsed.value);
  }
  return *body_;
}

// A missing parameter answers 404, the same as a path that matched nothing.
const std::string& Ctx::param(const std::string& name) const {
  auto it = params_.find(name);
  if (it == params_.end()) throw not_found();
  return it->second;
}

// from_chars must consume every character. "12" gives 12, while "12a", "+5", " 7", "0", "-3" and
// values beyond the int64 range all give 404.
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
  // This runs after all members are constructed: the comma expression in db's initializer created
  // the data directory before the database file was opened. Migrations run before the cleanup so
  // the verifications table exists.
  migrate(db);
  // Codes that can no longer be used are kept a day for diagnosis, then dropped.
  db.run("DELETE FROM verifications WHERE expires_at < ?", now_seconds() - 24 * 3600);
  // Keepalives use half the idle timeout, clamped to 1..30. An idle_timeout of 60 gives 30, 7
  // gives 3 by integer division, and 1 or less gives 1.
  const auto keepalive = static_cast<unsigned>(std::clamp(config.idle_timeout / 2, 1, 30));
  hub.set_keepalive_interval(keepalive);
  meetings.set_keepalive_interval(keepalive);
  pushes.set_keepalive_interval(keepalive);
  // Realtime peers pass the same token check as HTTP requests, and the hub receives only the user
  // and session ids. The lambda captures this, so it must not outlive the App.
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

// A request without an Origin header is allowed to write.
bool App::writer_allowed(const Request& req) const {
  const std::string origin = req.header("origin");
  if (origin.empty() || origin_allowed(origin) || (!own_origin_.empty() && origin == own_origin_)) return true;
  // A page served by this service under an IP address it was reached by (e.g. when bound to all interfaces).
  const std::string host = req.header("host");
  return !host.empty() && host_is_ip_literal(host) && origin == "http://" + host;
}

// Only reading origins are echoed: the own origin and IP-literal writers get no
// Access-Control-Allow-Origin. Vary: Origin keeps caches from reusing the answer for a different
// origin.
void App::add_cors_headers(const Request& req, Response& resp) const {
  const std::string origin = req.header("origin");
  if (origin.empty() || !origin_allowed(origin)) return;
  resp.headers.emplace_back("Access-Control-Allow-Origin", origin);
  resp.headers.emplace_back("Vary", "Origin");
}

// Preflights never reach the route table. An allowed origin gets 204 with the method and header
// lists, which the browser may cache for 600 seconds; any other origin gets 403.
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
  // A deferred answer is written later, so its CORS headers are added then. The lambda keeps a
  // copy of the request without its body, so the body is not held alive with it.
  if (resp.later) {
    Request head = req;
    head.body.clear();
    resp.later->add_decoration([this, head](Response& r) { add_cors_headers(head, r); });
    return resp;
  }
  add_cors_headers(req, resp);
  return resp;
}

// Returns the first route whose pattern and method both match, so the order of routes_ decides
// overlaps. path_known is only ever set to true, when any pattern matches even under another
// method; callers must initialize it. This is how dispatch() tells 405 from 404.
const Route* App::find_route(const std::string& method, const std::string& path,
                             std::map<std::string, std::string>* params, bool* path_known) const {
  // HEAD is answered as GET; the network layer leaves the body out.
  const std::string wanted = method == "HEAD" ? "GET" : method;
  for (const auto& route : routes_) {
    std::map<std::string, std::string> found;
    if (!route.pattern.match(path, found)) continue;
    if (path_known) *path_known = true;
    if (route.method != wanted) continue;
    if (params) *params = std::move(found);
    return &route;
  }
  return nullptr;
}

// Used before the body is read. A route's own max_body_bytes wins over the service-wide limit, and
// an unmatched method or path gets the service-wide limit, kept in memory.
App::BodyPolicy App::body_policy(const std::string& method, const std::string& path) const {
  const Route* route = find_route(method, path, nullptr, nullptr);
  BodyPolicy policy;
  policy.limit = route && route->max_body_bytes > 0 ? route->max_body_bytes : config.max_body_bytes;
  policy.to_disk = route && route->body == BodyKind::MultipartToDisk;
  return policy;
}

std::string App::incoming_dir() const {
  g_autofree char* p = g_build_filename(config.data_dir.c_str(), "storage", "incoming", nullptr);
  return p;
}

// Without a configured storage_url, links point at localhost on the bound port, which is 0 until
// set_bound_port() is called.
std::string App::storage_url() const {
  return config.storage_url.empty() ? "http://localhost:" + std::to_string(bound_port_) : config.storage_url;
}

Response App::dispatch(const Request& req) {
  bool path_known = false;
  std::map<std::string, std::string> params;
  if (const Route* route = find_route(req.method, req.path, &params, &path_known))
    return run_route(*route, req, std::move(params));
  // The path matches some route, but only under another method.
  if (path_known) return Response::json(405, {{"detail", "Method \"" + req.method + "\" not allowed."}});

  // Service prefixes never fall through to serve_static, so a mistyped API path gets the JSON 404.
  const bool service_path = starts_with(req.path, "/api-general/") || starts_with(req.path, "/api-sfs/") ||
                            starts_with(req.path, "/api-dfs/") || starts_with(req.path, "/ws/") ||
                            starts_with(req.path, "/dev/") || starts_with(req.path, "/avatars/") ||
                            starts_with(req.path, "/meet/") || starts_with(req.path, "/push/");
  if (req.method == "GET" || req.method == "HEAD") {
    // Avatars are checked before static files and even on service paths; a hit may be cached for
    // 86400 seconds.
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
  // Checks both a body held in memory and one written to disk (body_file_size), against the same
  // limit body_policy() reports.
  const std::int64_t limit = route.max_body_bytes > 0 ? route.max_body_bytes : config.max_body_bytes;
  if (static_cast<std::int64_t>(req.body.size()) > limit || req.body_file_size > limit)
    return Response::json(413, {{"detail", "The body is larger than " + std::to_string(limit) + " bytes."}});
  // A page of another site can send plain-text and form bodies without asking first; insisting on JSON and
  // on our own origins keeps such pages from acting with the browser's connection to this service.
  if (req.has_body() && !body_type_accepted(route, req))
    return Response::json(415, {{"detail", route.body == BodyKind::MultipartToDisk
                                               ? "Send the body as multipart/form-data."
                                               : "Send the body as application/json."}});
  // Runs after the body checks, so an oversized or wrongly typed body is reported before a bad
  // origin.
  if (changes_state(req.method) && !writer_allowed(req))
    return Response::json(403, {{"detail", "Requests from the origin " + req.header("origin") + " may not change "
                                           "anything here."}});
  Ctx ctx(*this, req, std::move(params));
  try {
    // Authentication sits inside the try so its ApiError becomes an ordinary error answer.
    if (route.access == Access::User) {
      ctx.caller = authenticate_request(*this, req);
      if (!ctx.caller) throw unauthorized();
    }
    Response resp;
    {
      // Reads run on a snapshot without the write lock, so another writer does not hold them up.
      Transaction tx(db, changes_state(req.method) ? Transaction::Kind::Write : Transaction::Kind::Read);
      // If the handler throws, commit() is skipped and control moves to one of the catch blocks
      // below.
      resp = route.handler(ctx);
      tx.commit();
    }
    // Commit actions run only after the transaction scope has closed, so they describe stored
    // data. An exception from one of them is still caught below and turns the answer into an
    // error, although the change is already committed.
    for (auto& action : ctx.commit_actions_) action();
    return resp;
  } catch (const ApiError& e) {
    // Rollback actions run only for ApiError; a DbError or any other exception skips them. Each
    // one runs on its own, so a failing action is logged and neither stops the rest nor changes
    // the error answer.
    for (auto& action : ctx.rollback_actions_) {
      try {
        action();
      } catch (const std::exception& inner) {
        std::fprintf(stderr, "quorbit-service: bookkeeping after a failed request: %s\n", inner.what());
      }
    }
    Response resp = Response::json(e.status, e.body);
    resp.headers.insert(resp.headers.end(), e.headers.begin(), e.headers.end());
    return resp;
  } catch (const DbError& e) {
    // Logs the route pattern, not the actual path, so parameter values in the path are not
    // printed.
    std::fprintf(stderr, "quorbit-service: %s %s failed: %s\n", req.method.c_str(), route.pattern.text().c_str(),
                 e.what());
    return database_error_answer(e);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorbit-service: %s %s failed: %s\n", req.method.c_str(), route.pattern.text().c_str(),
                 e.what());
    // The exception text goes only to stderr; the client sees a generic 500.
    return Response::json(500, {{"detail", "Internal server error."}});
  }
}

}  // namespace qs
