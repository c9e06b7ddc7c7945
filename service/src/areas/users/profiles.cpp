// Other users as anyone may see them: the global search, the profile and the public view of a verified
// digital ID. A private account shows its name and picture but not its e-mail, phone or last activity.
#include "areas/users/handlers.h"

#include "json_fields.h"

namespace qs {

namespace {

constexpr std::size_t kMaxSearchTerm = 100;
constexpr int kMaxFound = 50;
constexpr std::int64_t kApproved = 1;  // digital_ids.status

// Shared profile query. ?1 is always bound to kApproved, so is_verified means at least one
// approved digital ID. last_online is the newest last_online over the user's sessions, and NULL
// when there are none.
constexpr const char* kProfileSelect = R"SQL(
SELECT u.username, u.avatar, u.first_name, u.last_name, u.third_name, u.main_phone, u.main_email, u.is_premium,
       u.is_public_account,
       EXISTS (SELECT 1 FROM digital_ids d WHERE d.user_id = u.id AND d.status = ?1),
       EXISTS (SELECT 1 FROM specialist_cards c WHERE c.user_id = u.id),
       (SELECT MAX(last_online) FROM sessions s WHERE s.user_id = u.id)
FROM users u
)SQL";
// Column indices in the order of kProfileSelect's SELECT list.
enum ProfileColumn {
  kUsername, kAvatar, kFirstName, kLastName, kThirdName, kMainPhone, kMainEmail, kPremium,
  kPublicAccount,
  kVerified,
  kSpecialist,
  kLastOnline,
};

Json profile_of(const Statement& s) {
  // A private account keeps its name, avatar and badges visible, but its phone, e-mail and last
  // activity come out as null.
  const bool shown = s.i64(kPublicAccount) != 0;
  auto text = [&](int col) { return s.is_null(col) ? Json() : Json(s.text(col)); };
  auto private_text = [&](int col) { return shown ? text(col) : Json(); };
  return {{"username", s.text(kUsername)},
          {"avatar", text(kAvatar)},
          {"first_name", text(kFirstName)},
          {"last_name", text(kLastName)},
          {"third_name", text(kThirdName)},
          {"main_phone", private_text(kMainPhone)},
          {"main_email", private_text(kMainEmail)},
          {"is_verified", s.i64(kVerified) != 0},
          {"is_premium", s.i64(kPremium) != 0},
          {"is_specialist", s.i64(kSpecialist) != 0},
          {"last_online", shown && !s.is_null(kLastOnline) ? Json(s.i64(kLastOnline)) : Json()}};
}

}  // namespace

// GET /user/v1/global-search/?search_term=
Response users_global_search(Ctx& ctx) {
  // Finds active users other than the caller whose username, first name or last name contains the
  // lowered term. An exact username match sorts first because the comparison yields 1 and DESC
  // puts it ahead. The rest follow by username, up to 50 in total.
  const std::string term = query_text(ctx.req, "search_term", kMaxSearchTerm);
  Json found = Json::array();
  if (term.empty()) return Response::ok({{"data", found}});
  auto s = ctx.db.query(
      (std::string(kProfileSelect) +
       "WHERE u.is_active = 1 AND u.id <> ?2 AND (u.username LIKE ?3 ESCAPE '\\' OR u.first_name LIKE ?3 ESCAPE '\\' "
       "OR u.last_name LIKE ?3 ESCAPE '\\') ORDER BY u.username = ?4 DESC, u.username LIMIT ?5")
          .c_str(),
      kApproved, ctx.user().user_id, like_anywhere(lower(term)), lower(term), kMaxFound);
  while (s.step()) found.push_back(profile_of(s));
  return Response::ok({{"data", found}});
}

// GET /user/v1/{username}/profile/ (public)
Response user_profile(Ctx& ctx) {
  // Only active accounts are shown, and any other name gives 404.
  auto s = ctx.db.query((std::string(kProfileSelect) + "WHERE u.username = ?2 AND u.is_active = 1").c_str(),
                        kApproved, ctx.param("username"));
  if (!s.step()) throw not_found("No such user.");
  return Response::ok(profile_of(s));
}

// GET /user/v1/{username}/digital-id/
Response user_digital_id(Ctx& ctx) {
  enum { kRealPhoto, kFirst, kLast, kThird };
  const std::string& username = ctx.param("username");
  // The user is checked first, so a known user with no approved ID gets an empty list instead of
  // 404.
  if (!ctx.db.query("SELECT 1 FROM users WHERE username = ? AND is_active = 1", username).step())
    throw not_found("No such user.");
  // Every approved digital ID of the user is listed, newest id first.
  auto s = ctx.db.query(
      "SELECT d.real_photo, d.first_name, d.last_name, d.third_name FROM digital_ids d "
      "JOIN users u ON u.id = d.user_id WHERE u.username = ? AND d.status = ? ORDER BY d.id DESC",
      username, kApproved);
  Json list = Json::array();
  while (s.step()) {
    list.push_back({{"real_photo", s.text(kRealPhoto)},
                    {"first_name", s.text(kFirst)},
                    {"last_name", s.text(kLast)},
                    {"third_name", s.text(kThird)}});
  }
  return Response::ok(list);
}

}  // namespace qs
