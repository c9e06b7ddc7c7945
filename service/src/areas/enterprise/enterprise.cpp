// Enterprises the caller belongs to.
#include "areas/areas.h"

#include <glib.h>

namespace qs {

Response enterprise_list(Ctx& ctx) {
  const std::int64_t uid = ctx.user().user_id;
  auto s = ctx.db.query(
      "SELECT e.enterprise_id, e.enterprise_name, e.enterprise_host, e.enterprise_description, e.enterprise_avatar, "
      "c.username, e.creation_datetime, e.is_notifications_full, p.is_admin "
      "FROM enterprises e JOIN enterprise_participants p ON p.enterprise_id = e.enterprise_id AND p.user_id = ? "
      "JOIN users c ON c.id = e.creator_id ORDER BY e.enterprise_id",
      uid);
  Json list = Json::array();
  while (s.step()) {
    Json participants = Json::array();
    auto m = ctx.db.query(
        "SELECT u.username, p.is_admin FROM enterprise_participants p JOIN users u ON u.id = p.user_id "
        "WHERE p.enterprise_id = ? ORDER BY u.username",
        s.i64(0));
    while (m.step()) participants.push_back({{"user", m.text(0)}, {"is_admin", m.i64(1) != 0}});
    std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> t(g_date_time_new_from_unix_utc(s.i64(6)),
                                                               &g_date_time_unref);
    std::unique_ptr<char, decltype(&g_free)> when(g_date_time_format_iso8601(t.get()), &g_free);
    list.push_back({{"enterprise_id", s.i64(0)},
                    {"enterprise_name", s.text(1)},
                    {"enterprise_host", s.text(2)},
                    {"enterprise_description", s.text(3)},
                    {"enterprise_avatar", s.text(4)},
                    {"creator", s.text(5)},
                    {"creation_datetime", when.get()},
                    {"is_notifications_full", s.i64(7) != 0},
                    {"is_user_admin", s.i64(8) != 0},
                    {"participants", participants}});
  }
  return Response::ok(list);
}

}  // namespace qs
