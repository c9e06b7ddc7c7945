// Health check, service version and user feedback.
#include "areas/areas.h"
#include "json_fields.h"

namespace qs {

Response health_check(Ctx& ctx) {
  ctx.db.query("SELECT 1").step();  // the database answers
  return Response::ok({{"status", "ok"}});
}

Response service_version(Ctx& ctx) { return Response::ok({{"version", ctx.app.config.version}}); }

Response send_feedback(Ctx& ctx) {
  std::string text = trim(req_string(ctx.body(), "data", kLongText));
  if (text.empty()) throw field_error("data", "The feedback text is empty.");
  ctx.db.run("INSERT INTO feedback (user_id, text, created_at) VALUES (?, ?, ?)", ctx.user().user_id, text,
             now_seconds());
  return Response::ok({{"detail", "Thank you for your feedback."}});
}

}  // namespace qs
