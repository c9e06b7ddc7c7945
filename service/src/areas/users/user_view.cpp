/*
 * Reads the users table for other areas. It resolves an active username to its id, builds a
 * display name from the optional name parts, returns a username with a {fullname, avatar} summary,
 * and tests blocked_users. Each function runs one query on the caller's Database and keeps no
 * state.
 */
#include "areas/users/user_view.h"

#include "json_fields.h"

namespace qs {

std::optional<std::int64_t> active_user_id(Database& db, const std::string& username) {
  auto s = db.query("SELECT id FROM users WHERE username = ? AND is_active = 1", username);
  if (!s.step()) return std::nullopt;
  return s.i64(0);
}

std::string full_name(const std::optional<std::string>& first, const std::optional<std::string>& third,
                      const std::optional<std::string>& last) {
  std::string out;
  // Parts are joined in the order first, third, last. A null part, or one that is empty after
  // trim, adds neither text nor a space, so ("Ann", null, "Lee") gives "Ann Lee".
  for (const auto* part : {&first, &third, &last}) {
    if (!*part) continue;
    std::string word = trim(**part);
    if (word.empty()) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

UserSummary user_summary(Database& db, std::int64_t user_id) {
  enum { kUsername, kFirstName, kThirdName, kLastName, kAvatar };
  auto s = db.query("SELECT username, first_name, third_name, last_name, avatar FROM users WHERE id = ?", user_id);
  // An unknown id still gives a summary, with an empty username, an empty fullname and a null
  // avatar.
  if (!s.step()) return {"", {{"fullname", ""}, {"avatar", nullptr}}};
  return {s.text(kUsername),
          {{"fullname", full_name(s.opt_text(kFirstName), s.opt_text(kThirdName), s.opt_text(kLastName))},
           {"avatar", s.is_null(kAvatar) ? Json() : Json(s.text(kAvatar))}}};
}

bool has_blocked(Database& db, std::int64_t user_id, std::int64_t other_id) {
  return db.query("SELECT 1 FROM blocked_users WHERE user_id = ? AND blocked_id = ?", user_id, other_id).step();
}

}  // namespace qs
