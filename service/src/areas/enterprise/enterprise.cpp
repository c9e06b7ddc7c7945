// Enterprises the caller belongs to.
#include "areas/areas.h"

#include <glib.h>

namespace qs {

namespace {

// GET /enterprise/v1/list/
Response enterprise_list(Ctx& ctx) {
  // The caller's id is the only filter: only enterprises where this user has a participant row are
  // listed.
  const std::int64_t uid = ctx.user().user_id;
  // These indexes follow the SELECT column order below, so adding, removing or moving a column
  // means changing this enum too.
  enum { kId, kName, kHost, kDescription, kAvatar, kCreator, kCreated, kNotificationsFull, kIsAdmin };
  // Both joins are inner joins, so an enterprise whose creator_id matches no users row is left
  // out. Ordering by enterprise_id keeps the list order stable between calls.
  auto s = ctx.db.query(
      "SELECT e.enterprise_id, e.enterprise_name, e.enterprise_host, e.enterprise_description, e.enterprise_avatar, "
      "c.username, e.creation_datetime, e.is_notifications_full, p.is_admin "
      "FROM enterprises e JOIN enterprise_participants p ON p.enterprise_id = e.enterprise_id AND p.user_id = ? "
      "JOIN users c ON c.id = e.creator_id ORDER BY e.enterprise_id",
      uid);
  Json list = Json::array();
  while (s.step()) {
    Json participants = Json::array();
    enum { kMember, kMemberIsAdmin };
    // Runs once per listed enterprise, so a caller in N enterprises costs 1 + N queries. Members
    // come back sorted by user name.
    auto m = ctx.db.query(
        "SELECT u.username, p.is_admin FROM enterprise_participants p JOIN users u ON u.id = p.user_id "
        "WHERE p.enterprise_id = ? ORDER BY u.username",
        s.i64(kId));
    while (m.step()) participants.push_back({{"user", m.text(kMember)}, {"is_admin", m.i64(kMemberIsAdmin) != 0}});
    // creation_datetime is stored as Unix seconds in UTC and returned as an ISO 8601 text. Both
    // GLib values are freed at the end of each loop pass.
    g_autoptr(GDateTime) t = g_date_time_new_from_unix_utc(s.i64(kCreated));
    g_autofree char* when = g_date_time_format_iso8601(t);
    list.push_back({{"enterprise_id", s.i64(kId)},
                    {"enterprise_name", s.text(kName)},
                    {"enterprise_host", s.text(kHost)},
                    {"enterprise_description", s.text(kDescription)},
                    {"enterprise_avatar", s.text(kAvatar)},
                    {"creator", s.text(kCreator)},
                    {"creation_datetime", when},
                    {"is_notifications_full", s.i64(kNotificationsFull) != 0},
                    {"is_user_admin", s.i64(kIsAdmin) != 0},
                    {"participants", participants}});
  }
  return Response::ok(list);
}

}  // namespace

// Every enterprise route needs a logged-in user.
std::vector<Route> enterprise_routes() {
  constexpr Access U = Access::User;
  return {
      general("GET", "/enterprise/v1/list/", U, enterprise_list),
  };
}

}  // namespace qs
