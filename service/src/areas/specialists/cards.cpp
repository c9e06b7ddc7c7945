// Specialist cards.
#include "areas/areas.h"

namespace qs {

namespace {

// GET /specialists/v1/specialist/{username}/
Response specialist_card(Ctx& ctx) {
  // Column indexes of the query below.
  enum { kUser, kCategories, kDescription, kLocation, kStatus };
  // The LEFT JOIN keeps active users who have no card; an unknown or inactive user name yields no
  // row and a 404.
  auto s = ctx.db.query(
      "SELECT u.username, c.categories, c.description, c.location, c.specialist_status "
      "FROM users u LEFT JOIN specialist_cards c ON c.user_id = u.id WHERE u.username = ? AND u.is_active = 1",
      ctx.param("username"));
  if (!s.step()) throw not_found();
  // A null status is what the join yields when no card row exists.
  if (s.is_null(kStatus)) {
    // A user without a card: an empty card whose status is none of processing, approved or rejected.
    return Response::ok({{"user", s.text(kUser)},
                         {"categories", Json::array()},
                         {"description", {{"text", ""}}},
                         {"location", {{"country", ""}, {"state", ""}, {"city", ""}}},
                         {"specialist_status", nullptr}});
  }
  // The stored columns hold JSON text; text that fails to parse becomes the fallback instead of
  // throwing.
  auto parse = [](const std::string& text, Json fallback) {
    auto j = Json::parse(text, nullptr, false);
    return j.is_discarded() ? fallback : j;
  };
  // The status goes out as the stored integer.
  return Response::ok({{"user", s.text(kUser)},
                       {"categories", parse(s.text(kCategories), Json::array())},
                       {"description", parse(s.text(kDescription), Json::object())},
                       {"location", parse(s.text(kLocation), Json::object())},
                       {"specialist_status", s.i64(kStatus)}});
}

}  // namespace

// A single route, for logged-in users.
std::vector<Route> specialist_routes() {
  constexpr Access U = Access::User;
  return {
      general("GET", "/specialists/v1/specialist/{username}/", U, specialist_card),
  };
}

}  // namespace qs
