// The users the caller has blocked. Someone who blocked the caller cannot be put into the caller's chats.
#include "areas/users/handlers.h"
#include "areas/users/user_view.h"

#include "json_fields.h"

namespace qs {

namespace {

constexpr std::size_t kMaxSearchTerm = 100;

// Base query for the caller's block list, with ?1 as the caller. Callers append ORDER BY or
// further AND conditions, and the text ends in a newline so the appended SQL stays separate.
constexpr const char* kEntrySelect = R"SQL(
SELECT u.username, u.avatar, u.first_name, u.last_name, u.third_name, b.created_at
FROM blocked_users b JOIN users u ON u.id = b.blocked_id
WHERE b.user_id = ?1
)SQL";
// Column indices in the order of kEntrySelect's SELECT list.
enum EntryColumn { kUsername, kAvatar, kFirstName, kLastName, kThirdName, kBlockedAt };

// NULL name and avatar columns become JSON null. fullname is built from first, third and last
// name, in that order.
Json entries(Statement& s) {
  Json list = Json::array();
  auto text = [&](int col) { return s.is_null(col) ? Json() : Json(s.text(col)); };
  while (s.step()) {
    list.push_back(
        {{"blocked", s.text(kUsername)},
         {"avatar", text(kAvatar)},
         {"first_name", text(kFirstName)},
         {"last_name", text(kLastName)},
         {"third_name", text(kThirdName)},
         {"fullname", full_name(s.opt_text(kFirstName), s.opt_text(kThirdName), s.opt_text(kLastName))},
         {"blocked_at", s.i64(kBlockedAt)}});
  }
  return list;
}

// An unknown username in the path gives 404 before anything else is done.
std::int64_t user_named_in_path(Ctx& ctx) {
  auto s = ctx.db.query("SELECT id FROM users WHERE username = ?", ctx.param("username"));
  if (!s.step()) throw not_found("No such user.");
  return s.i64(0);
}

}  // namespace

// GET /blocked-users/v1/all/
Response blocked_all(Ctx& ctx) {
  auto s = ctx.db.query((std::string(kEntrySelect) + "ORDER BY u.username").c_str(), ctx.user().user_id);
  return Response::ok(entries(s));
}

// POST /blocked-users/v1/add/ {blocked}
Response blocked_add(Ctx& ctx) {
  // An unknown name and the caller's own name are refused as errors of the blocked member.
  // Blocking a user twice leaves the existing row and its created_at unchanged because of ON
  // CONFLICT DO NOTHING, and still answers success.
  const std::string name = req_string(ctx.body(), "blocked");
  auto s = ctx.db.query("SELECT id FROM users WHERE username = ?", name);
  if (!s.step()) throw member_error("blocked", "names an unknown user");
  const std::int64_t blocked = s.i64(0);
  if (blocked == ctx.user().user_id) throw member_error("blocked", "cannot be yourself");
  ctx.db.run("INSERT INTO blocked_users (user_id, blocked_id, created_at) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
             ctx.user().user_id, blocked, now_seconds());
  return Response::ok({{"detail", "The user was blocked."}});
}

// DELETE /blocked-users/v1/{username}/delete/
Response blocked_delete(Ctx& ctx) {
  // The number of deleted rows tells an unknown user (404 from the lookup) apart from a known one
  // who was not blocked (404 from the zero count).
  if (ctx.db.run("DELETE FROM blocked_users WHERE user_id = ? AND blocked_id = ?", ctx.user().user_id,
                 user_named_in_path(ctx)) == 0)
    throw not_found("The user is not blocked.");
  return Response::ok({{"detail", "The user was unblocked."}});
}

// DELETE /blocked-users/v1/delete-all/
Response blocked_delete_all(Ctx& ctx) {
  ctx.db.run("DELETE FROM blocked_users WHERE user_id = ?", ctx.user().user_id);
  return Response::ok({{"detail", "Every user was unblocked."}});
}

// GET /blocked-users/v1/search/?search_term=
Response blocked_search(Ctx& ctx) {
  const std::string term = query_text(ctx.req, "search_term", kMaxSearchTerm);
  // An empty term returns an empty list without querying.
  if (term.empty()) return Response::ok({{"data", Json::array()}});
  // The one pattern ?2 is matched against username, first name and last name, with backslash as
  // the LIKE escape character. Unlike blocked_all, the result is wrapped in "data".
  auto s = ctx.db.query((std::string(kEntrySelect) +
                         "AND (u.username LIKE ?2 ESCAPE '\\' OR u.first_name LIKE ?2 ESCAPE '\\' "
                         "OR u.last_name LIKE ?2 ESCAPE '\\') ORDER BY u.username")
                            .c_str(),
                        ctx.user().user_id, like_anywhere(term));
  return Response::ok({{"data", entries(s)}});
}

// GET /blocked-users/v1/is-blocked/{username}/
Response blocked_is_blocked(Ctx& ctx) {
  return Response::ok({{"is_blocked", has_blocked(ctx.db, ctx.user().user_id, user_named_in_path(ctx))}});
}

}  // namespace qs
