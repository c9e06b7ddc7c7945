// The caller's sessions: list, rename, close one, close all others.
#include "areas/areas.h"
#include "json_fields.h"
#include "session_auth.h"

namespace qs {

namespace {

Json session_record(Ctx& ctx, Statement& s) {
  std::int64_t id = s.i64(0);
  return {{"session_id", id},
          {"name", s.text(1)},
          {"ip", s.text(2)},
          {"is_online", ctx.app.hub.session_online(id)},
          {"last_online", s.i64(3)},
          {"current_session", id == ctx.user().session_id}};
}

// The session must belong to the caller; other users' sessions are not revealed.
std::int64_t own_session(Ctx& ctx) {
  std::int64_t id = ctx.id_param("session_id");
  if (!ctx.db.query("SELECT 1 FROM sessions WHERE id = ? AND user_id = ?", id, ctx.user().user_id).step())
    throw not_found();
  return id;
}

}  // namespace

Response sessions_list(Ctx& ctx) {
  auto s = ctx.db.query("SELECT id, name, ip, last_online FROM sessions WHERE user_id = ? ORDER BY id",
                        ctx.user().user_id);
  Json list = Json::array();
  while (s.step()) list.push_back(session_record(ctx, s));
  return Response::ok(list);
}

Response sessions_clear(Ctx& ctx) {
  close_sessions(ctx, ctx.user().user_id, std::nullopt, ctx.user().session_id);
  return Response::ok({{"detail", "Other sessions were closed."}});
}

Response session_delete(Ctx& ctx) {
  close_sessions(ctx, ctx.user().user_id, own_session(ctx), std::nullopt);
  return Response::ok({{"detail", "Session was closed."}});
}

Response session_rename(Ctx& ctx) {
  std::int64_t id = own_session(ctx);
  std::string name = req_string(ctx.body(), "name");
  ctx.db.run("UPDATE sessions SET name = ? WHERE id = ?", name, id);
  auto s = ctx.db.query("SELECT id, name, ip, last_online FROM sessions WHERE id = ?", id);
  s.step();
  return Response::ok(session_record(ctx, s));
}

}  // namespace qs
