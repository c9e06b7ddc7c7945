// Specialist cards.
#include "areas/areas.h"

namespace qs {

// Reads the columns by position: 0 user name, 1 categories, 2 description, 3 location, 4 status.
// An unknown or inactive user gets a 404.
Response specialist_card(Ctx& ctx) {
  auto s = ctx.db.query(
      "SELECT u.username, c.categories, c.description, c.location, c.specialist_status "
      "FROM users u LEFT JOIN specialist_cards c ON c.user_id = u.id WHERE u.username = ? AND u.is_active = 1",
      ctx.param("username"));
  if (!s.step()) throw not_found();
  // A null status means the LEFT JOIN found no card row for this user.
  if (s.is_null(4)) {
    // A user without a card: an empty card whose status is none of processing, approved or rejected.
    return Response::ok({{"user", s.text(0)},
                         {"categories", Json::array()},
                         {"description", {{"text", ""}}},
                         {"location", {{"country", ""}, {"state", ""}, {"city", ""}}},
                         {"specialist_status", nullptr}});
  }
  // Stored JSON that does not parse becomes the fallback, an empty list or object, rather than an
  // error.
  auto parse = [](const std::string& text, Json fallback) {
    auto j = Json::parse(text, nullptr, false);
    return j.is_discarded() ? fallback : j;
  };
  return Response::ok({{"user", s.text(0)},
                       {"categories", parse(s.text(1), Json::array())},
                       {"description", parse(s.text(2), Json::object())},
                       {"location", parse(s.text(3), Json::object())},
                       {"specialist_status", s.i64(4)}});
}

}  // namespace qs
