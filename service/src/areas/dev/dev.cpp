// Development helpers, present only when the service runs with --dev-outbox.
#include "areas/areas.h"

namespace qs {

namespace {

constexpr std::int64_t kFeedbackListed = 200;

// GET /dev/outbox/
Response dev_outbox(Ctx& ctx) { return Response::ok(ctx.app.outbox.entries()); }

// GET /dev/feedback/ : the newest feedback texts with their senders, oldest first.
Response dev_feedback(Ctx& ctx) {
  enum { kUsername, kText, kCreated };
  auto s = ctx.db.query(
      "SELECT u.username, f.text, f.created_at FROM "
      "(SELECT user_id, text, created_at, id FROM feedback ORDER BY id DESC LIMIT ?) f "
      "JOIN users u ON u.id = f.user_id ORDER BY f.id",
      kFeedbackListed);
  Json list = Json::array();
  while (s.step())
    list.push_back({{"username", s.text(kUsername)}, {"text", s.text(kText)}, {"created_at", s.i64(kCreated)}});
  return Response::ok(list);
}

// POST /dev/premium/{username}/ : makes an account premium, as a paid subscription would, so that journeys
// can reach what only premium accounts see.
Response dev_premium(Ctx& ctx) {
  const int n = ctx.db.run("UPDATE users SET is_premium = 1 WHERE username = ?", ctx.param("username"));
  if (n == 0) return Response::json(404, {{"detail", "No such user."}});
  return Response::ok({{"is_premium", true}});
}

}  // namespace

std::vector<Route> dev_routes(const Config& config) {
  if (!config.dev_outbox) return {};
  return {Route{"GET", PathPattern("/dev/outbox/"), Access::Public, dev_outbox},
          Route{"GET", PathPattern("/dev/feedback/"), Access::Public, dev_feedback},
          Route{"POST", PathPattern("/dev/premium/{username}/"), Access::Public, dev_premium}};
}

}  // namespace qs
