// Health check, service version and user feedback.
#include "areas/areas.h"
#include "json_fields.h"

namespace qs {

namespace {

// GET /utils/v1/health-check/
Response health_check(Ctx& ctx) {
  // Step throws DbError when the query fails, so reaching the reply means the database answered.
  ctx.db.query("SELECT 1").step();  // the database answers
  return Response::ok({{"status", "ok"}});
}

// GET /utils/v1/version/
Response service_version(Ctx& ctx) { return Response::ok({{"version", ctx.app.config.version}}); }

// POST /utils/v1/send-feedback/ {data}
Response send_feedback(Ctx& ctx) {
  std::string text = trim(req_string(ctx.body(), "data", kLongText));
  // The text is trimmed first, so feedback made only of whitespace is rejected as well.
  if (text.empty()) throw field_error("data", "The feedback text is empty.");
  // The user id comes from ctx.user(), which is why this route is registered with Access::User
  // below.
  ctx.db.run("INSERT INTO feedback (user_id, text, created_at) VALUES (?, ?, ?)", ctx.user().user_id, text,
             now_seconds());
  return Response::ok({{"detail", "Thank you for your feedback."}});
}

}  // namespace

std::vector<Route> utility_routes() {
  constexpr Access P = Access::Public;
  constexpr Access U = Access::User;
  return {
      general("GET", "/utils/v1/health-check/", P, health_check),
      general("GET", "/utils/v1/version/", P, service_version),
      general("POST", "/utils/v1/send-feedback/", U, send_feedback),
  };
}

}  // namespace qs
