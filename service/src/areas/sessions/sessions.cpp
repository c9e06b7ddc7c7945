// The caller's sessions: list, rename, close one, close all others.
#include "areas/areas.h"
#include "json_fields.h"
#include "session_auth.h"

namespace qs {

namespace {

// Columns of a session record: "SELECT id, name, ip, last_online FROM sessions ...".
enum { kId, kName, kIp, kLastOnline };

Json session_record(Ctx& ctx, Statement& s) {
  std::int64_t id = s.i64(kId);
  return {{"session_id", id},
          {"name", s.text(kName)},
          {"ip", s.text(kIp)},
          {"is_online", ctx.app.hub.session_online(id)},
          {"last_online", s.i64(kLastOnline)},
          {"current_session", id == ctx.user().session_id}};
}

// The session must belong to the caller; other users' sessions are not revealed.
std::int64_t own_session(Ctx& ctx) {
  std::int64_t id = ctx.id_param("session_id");
  if (!ctx.db.query("SELECT 1 FROM sessions WHERE id = ? AND user_id = ?", id, ctx.user().user_id).step())
    throw not_found();
  return id;
}

// GET /sessions/v1/all/
Response sessions_list(Ctx& ctx) {
  auto s = ctx.db.query("SELECT id, name, ip, last_online FROM sessions WHERE user_id = ? ORDER BY id",
                        ctx.user().user_id);
  Json list = Json::array();
  while (s.step()) list.push_back(session_record(ctx, s));
  return Response::ok(list);
}

// DELETE /sessions/v1/all/clear/
Response sessions_clear(Ctx& ctx) {
  close_sessions(ctx, ctx.user().user_id, std::nullopt, ctx.user().session_id);
  return Response::ok({{"detail", "Other sessions were closed."}});
}

// DELETE /sessions/v1/{session_id}/delete/
Response session_delete(Ctx& ctx) {
  close_sessions(ctx, ctx.user().user_id, own_session(ctx), std::nullopt);
  return Response::ok({{"detail", "Session was closed."}});
}

// PUT /sessions/v1/{session_id}/rename/ {name}
Response session_rename(Ctx& ctx) {
  std::int64_t id = own_session(ctx);
  std::string name = req_string(ctx.body(), "name");
  ctx.db.run("UPDATE sessions SET name = ? WHERE id = ?", name, id);
  auto s = ctx.db.query("SELECT id, name, ip, last_online FROM sessions WHERE id = ?", id);
  s.step();
  return Response::ok(session_record(ctx, s));
}

}  // namespace

std::vector<Route> session_routes() {
  constexpr Access U = Access::User;
  return {
      general("GET", "/sessions/v1/all/", U, sessions_list),
      general("DELETE", "/sessions/v1/all/clear/", U, sessions_clear),
      general("DELETE", "/sessions/v1/{session_id}/delete/", U, session_delete),
      general("PUT", "/sessions/v1/{session_id}/rename/", U, session_rename),
  };
}

}  // namespace qs
