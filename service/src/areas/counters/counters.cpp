// Badge counters: the record every menu reads, and the recount request.
#include "areas/counters/counters.h"

#include "areas/areas.h"
#include "areas/chats/chats.h"
#include "areas/notifications/notifications.h"

#include <array>
#include <stdexcept>

namespace qs {

namespace {
constexpr std::array<const char*, 14> kNames = {
    "notifications", "timeline", "chats",           "chats_personal",  "chats_public", "chats_events", "chats_favorite",
    "events",        "events_personal", "events_public", "blogs", "blogs_feed", "blogs_moments", "calls"};
}  // namespace

bool is_counter_name(const std::string& name) {
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

Json counters_record(Database& db, std::int64_t user_id) {
  Json record = Json::object();
  for (const char* n : kNames) record[n] = 0;
  enum { kName, kValue };
  auto s = db.query("SELECT name, value FROM counters WHERE user_id = ?", user_id);
  while (s.step())
    if (is_counter_name(s.text(kName))) record[s.text(kName)] = s.i64(kValue);
  // The chat figures follow membership and read state, the notification count the inbox; both are counted
  // afresh each time.
  record.update(chat_counter_figures(db, user_id));
  record["notifications"] = notification_count(db, user_id);
  return record;
}

void announce_counters(Ctx& ctx, std::int64_t user_id) {
  App& app = ctx.app;
  ctx.after_commit([&app, user_id] {
    app.hub.publish_to_user("counters", user_id, counters_record(app.db, user_id));
  });
}

void add_to_counter(Ctx& ctx, std::int64_t user_id, const std::string& name, std::int64_t delta) {
  if (!is_counter_name(name)) throw std::invalid_argument("unknown counter " + name);
  ctx.db.run(
      // The change itself, not the clamped first value, applies to an existing count (or a decrease is lost).
      "INSERT INTO counters (user_id, name, value) VALUES (?1, ?2, MAX(0, ?3)) "
      "ON CONFLICT (user_id, name) DO UPDATE SET value = MAX(0, value + ?3)",
      user_id, name, delta);
  announce_counters(ctx, user_id);
}

namespace {

// GET /counters/v1/get/all/
Response counters_all(Ctx& ctx) { return Response::ok(counters_record(ctx.db, ctx.user().user_id)); }

// GET /counters/v1/sync/
Response counters_sync(Ctx& ctx) {
  // The chat figures are always counted afresh; the recount only announces them again.
  const std::int64_t uid = ctx.user().user_id;
  announce_counters(ctx, uid);
  return Response::ok({{"detail", "Counters were recounted."}});
}

}  // namespace

std::vector<Route> counter_routes() {
  constexpr Access U = Access::User;
  return {
      general("GET", "/counters/v1/get/all/", U, counters_all),
      general("GET", "/counters/v1/sync/", U, counters_sync),
  };
}

}  // namespace qs
