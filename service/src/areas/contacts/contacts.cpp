// Address-book backups and user detection. The backups arrive encrypted with a key only the user's devices
// hold; they are stored as given and served to their owner alone.
#include "areas/areas.h"
#include "json_fields.h"

namespace qs {

namespace {

// 4 MiB limit, passed to req_string for both device and combined backups.
constexpr std::size_t kMaxBackup = 4 * 1024 * 1024;
constexpr std::size_t kMaxDeviceId = 255;
// Enforced right after each device save, not on read.
constexpr int kMaxDevices = 50;  // beyond it the copy saved longest ago gives way
// Applies to phones and emails separately, and each value costs one query, so one request can run
// up to 10000 lookups.
constexpr std::size_t kMaxDetected = 5000;

// Besides req_string's own checks, an empty text is refused.
std::string backup_text(const Json& body) {
  std::string data = req_string(body, "data", kMaxBackup);
  if (data.empty()) throw member_error("data", "is empty");
  return data;
}

// `field` as a list of texts, each at most kShortText long.
std::vector<std::string> text_list(const Json& body, const char* field) {
  // An absent or null member gives an empty list, and detect then returns an empty object.
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_array()) throw member_error(field, "must be an array of texts");
  if (it->size() > kMaxDetected) throw member_error(field, "is too long");
  std::vector<std::string> out;
  for (const auto& v : *it) {
    if (!v.is_string() || v.get_ref<const std::string&>().size() > kShortText)
      throw member_error(field, "must be an array of texts");
    out.push_back(v.get<std::string>());
  }
  return out;
}

// {value: username or null} for each value, matched against main and verified extra addresses of active users.
Json detect(Database& db, const std::vector<std::string>& values, bool email) {
  const char* sql = email ? "SELECT username FROM users WHERE main_email = ?1 AND is_active = 1 UNION ALL "
                            "SELECT u.username FROM extra_contacts e JOIN users u ON u.id = e.user_id "
                            "WHERE e.kind = 'email' AND e.value = ?1 AND e.is_verified = 1 AND u.is_active = 1"
                          : "SELECT username FROM users WHERE main_phone = ?1 AND is_active = 1 UNION ALL "
                            "SELECT u.username FROM extra_contacts e JOIN users u ON u.id = e.user_id "
                            "WHERE e.kind = 'phone' AND e.value = ?1 AND e.is_verified = 1 AND u.is_active = 1";
  Json found = Json::object();
  for (const auto& value : values) {
    auto s = db.query(sql, email ? lower(trim(value)) : trim(value));
    found[value] = s.step() ? Json(s.text(0)) : Json();
  }
  return found;
}

}  // namespace

// POST /contacts/v1/device-contacts/save/ {device_id, data}
Response device_contacts_save(Ctx& ctx) {
  // A device id that is blank after trimming is refused, but a valid id is stored untrimmed, so
  // "a" and " a" are different devices.
  const Json& body = ctx.body();
  const std::string device = req_string(body, "device_id", kMaxDeviceId);
  if (trim(device).empty()) throw member_error("device_id", "is empty");
  const std::string data = backup_text(body);
  const std::int64_t uid = ctx.user().user_id;
  // One row per user and device; saving again replaces the data and refreshes updated_at.
  ctx.db.run(
      "INSERT INTO device_contacts (user_id, device_id, data, updated_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (user_id, device_id) DO UPDATE SET data = excluded.data, updated_at = excluded.updated_at",
      uid, device, data, now_seconds());
  // Keeps the kMaxDevices most recently saved rows of this user, with ties on updated_at broken by
  // rowid. Example: a save for a 51st device deletes the row saved longest ago.
  ctx.db.run(
      "DELETE FROM device_contacts WHERE user_id = ?1 AND device_id NOT IN "
      "(SELECT device_id FROM device_contacts WHERE user_id = ?1 ORDER BY updated_at DESC, rowid DESC LIMIT ?2)",
      uid, kMaxDevices);
  return Response::ok({{"detail", "Saved."}});
}

// GET /contacts/v1/devices-contacts/
Response devices_contacts(Ctx& ctx) {
  // Rows come in rowid order. The upsert updates a row in place, so a device keeps its position
  // when it saves again.
  auto s = ctx.db.query("SELECT data FROM device_contacts WHERE user_id = ? ORDER BY rowid", ctx.user().user_id);
  Json list = Json::array();
  while (s.step()) list.push_back({{"data", s.text(0)}});
  return Response::ok({{"data", list}});
}

// GET /contacts/v1/combined-contacts/
Response combined_contacts(Ctx& ctx) {
  // At most one row per user; data is null when nothing was saved.
  auto s = ctx.db.query("SELECT data FROM combined_contacts WHERE user_id = ?", ctx.user().user_id);
  return Response::ok({{"data", s.step() ? Json(s.text(0)) : Json()}});
}

// POST /contacts/v1/combined-contacts/save/ {data}
Response combined_contacts_save(Ctx& ctx) {
  ctx.db.run(
      "INSERT INTO combined_contacts (user_id, data, updated_at) VALUES (?, ?, ?) "
      "ON CONFLICT (user_id) DO UPDATE SET data = excluded.data, updated_at = excluded.updated_at",
      ctx.user().user_id, backup_text(ctx.body()), now_seconds());
  return Response::ok({{"detail", "Saved."}});
}

// POST /contacts/v1/detect-user/ {phones, emails}
Response detect_users(Ctx& ctx) {
  const Json& body = ctx.body();
  // Each list is looked up on its own; an absent list yields an empty object under its key.
  return Response::ok({{"phones", detect(ctx.db, text_list(body, "phones"), false)},
                       {"emails", detect(ctx.db, text_list(body, "emails"), true)}});
}

// DELETE /contacts/v1/delete-all/
Response contacts_delete_all(Ctx& ctx) {
  const std::int64_t uid = ctx.user().user_id;
  // Both deletes run even when the user has no backups, and the reply is the same.
  ctx.db.run("DELETE FROM device_contacts WHERE user_id = ?", uid);
  ctx.db.run("DELETE FROM combined_contacts WHERE user_id = ?", uid);
  return Response::ok({{"detail", "Every contact backup was deleted."}});
}

// Every contact route requires a signed-in user.
std::vector<Route> contact_routes() {
  constexpr Access U = Access::User;
  return {
      general("POST", "/contacts/v1/device-contacts/save/", U, device_contacts_save),
      general("GET", "/contacts/v1/devices-contacts/", U, devices_contacts),
      general("GET", "/contacts/v1/combined-contacts/", U, combined_contacts),
      general("POST", "/contacts/v1/combined-contacts/save/", U, combined_contacts_save),
      general("POST", "/contacts/v1/detect-user/", U, detect_users),
      general("DELETE", "/contacts/v1/delete-all/", U, contacts_delete_all),
  };
}

}  // namespace qs
