/*
 * Ties bearer tokens to rows of the sessions table. open_session inserts a session with a fresh
 * refresh id and passes it to issue_tokens, which signs three tokens with one shared issue time.
 * authenticate_request strips the Bearer prefix, and authenticate_token accepts a token only while
 * its session row and its active user still exist, so deleting a row through close_sessions stops
 * its tokens before they expire. close_sessions ends realtime connections only after the
 * transaction commits.
 */
#include "session_auth.h"

namespace qs {

Json issue_tokens(App& app, std::int64_t user_id, std::int64_t session_id, const std::string& refresh_jti) {
  const std::int64_t now = now_seconds();
  // All three tokens carry the same uid, sid and iat and differ only in typ, exp and jti. Access
  // and enterprise tokens get fresh 16-hex-digit ids, while the refresh token carries the id
  // stored on the session row.
  auto claims = [&](const char* type, std::int64_t ttl, const std::string& jti) {
    return Json{{"typ", type}, {"uid", user_id}, {"sid", session_id}, {"iat", now}, {"exp", now + ttl},
                {"jti", jti}};
  };
  return {{"access", app.signer.sign(claims("access", app.config.access_ttl, random_hex(8)))},
          {"refresh", app.signer.sign(claims("refresh", app.config.refresh_ttl, refresh_jti))},
          {"enterprise_token", app.signer.sign(claims("enterprise", app.config.access_ttl, random_hex(8)))}};
}

Json open_session(Ctx& ctx, std::int64_t user_id, const SessionInfo& info) {
  const std::int64_t now = now_seconds();
  std::string jti = random_hex(16);
  ctx.db.run(
      "INSERT INTO sessions (user_id, name, device_id, is_safe_login, ip, created_at, last_online, refresh_jti) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      user_id, info.name, info.device_id, info.is_safe_login, ctx.req.remote_ip, now, now, jti);
  // last_insert_id is read right after the INSERT with no statement in between, so it is this
  // session's id.
  return issue_tokens(ctx.app, user_id, ctx.db.last_insert_id(), jti);
}

std::optional<Caller> authenticate_token(App& app, const std::string& token) {
  auto claims = app.signer.verify(token);
  if (!claims) return std::nullopt;
  auto type = claims->value("typ", "");
  // Refresh tokens are refused here, so they cannot act as bearer tokens.
  if (type != "access" && type != "enterprise") return std::nullopt;
  // A missing or non-integer uid or sid yields nullopt before get<std::int64_t> is reached.
  if (!(*claims)["uid"].is_number_integer() || !(*claims)["sid"].is_number_integer()) return std::nullopt;
  enum { kUserId, kSessionId, kUsername };
  auto s = app.db.query(
      "SELECT u.id, s.id, u.username FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.id = ? AND u.id = ? AND u.is_active = 1",
      (*claims)["sid"].get<std::int64_t>(), (*claims)["uid"].get<std::int64_t>());
  if (!s.step()) return std::nullopt;
  return Caller{s.i64(kUserId), s.i64(kSessionId), s.text(kUsername)};
}

std::optional<Caller> authenticate_request(App& app, const Request& req) {
  std::string header = req.header("authorization");
  const std::string prefix = "Bearer ";
  // At least one character must follow "Bearer ", and the prefix match is case-sensitive, so
  // "bearer x" is refused.
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return authenticate_token(app, header.substr(prefix.size()));
}

void close_sessions(Ctx& ctx, std::int64_t user_id, std::optional<std::int64_t> only,
                    std::optional<std::int64_t> except) {
  std::vector<std::int64_t> ids;
  // An empty optional makes its condition true through the IS NULL test. For example, only=nullopt
  // with except=7 selects every session of the user except 7. The ids are kept because the
  // after-commit step needs them.
  auto s = ctx.db.query(
      "SELECT id FROM sessions WHERE user_id = ?1 AND (?2 IS NULL OR id = ?2) AND (?3 IS NULL OR id <> ?3)", user_id,
      only, except);
  while (s.step()) ids.push_back(s.i64(0));
  for (auto id : ids) ctx.db.run("DELETE FROM sessions WHERE id = ?", id);
  App& app = ctx.app;
  // app is captured by reference and ids by value because the callback runs after this Ctx frame.
  ctx.after_commit([&app, ids] {
    for (auto id : ids) app.hub.close_session(id);
  });
}

}  // namespace qs
