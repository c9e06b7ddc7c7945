// Reports of users and of content, kept for review.
#include "areas/areas.h"
#include "json_fields.h"

#include <array>

namespace qs {

namespace {

constexpr std::size_t kMaxReasonChars = 240;
constexpr std::size_t kMaxInstance = 2048;
constexpr std::size_t kMaxObjectId = 64;
constexpr std::array<const char*, 6> kContentTypes = {"message", "comment", "post", "event", "blog", "chat"};

}  // namespace

// POST /utils/v1/report-user/ {by, subject, reason}
Response report_user(Ctx& ctx) {
  const Json& body = ctx.body();
  if (req_string(body, "by") != ctx.user().username) throw member_error("by", "must be your own user name");
  auto s = ctx.db.query("SELECT id FROM users WHERE username = ?", req_string(body, "subject"));
  if (!s.step()) throw member_error("subject", "names an unknown user");
  const std::int64_t subject = s.i64(0);
  if (subject == ctx.user().user_id) throw member_error("subject", "cannot be yourself");
  auto reason = opt_chars(body, "reason", kMaxReasonChars);
  if (!reason) throw member_error("reason", "is required");
  ctx.db.run("INSERT INTO user_reports (reporter_id, subject_id, reason, created_at) VALUES (?, ?, ?, ?)",
             ctx.user().user_id, subject, *reason, now_seconds());
  return Response::ok({{"detail", "Thank you; the report will be reviewed."}});
}

// POST /utils/v1/report-content/ {type, instance, comment, id}
Response report_content(Ctx& ctx) {
  const Json& body = ctx.body();
  const std::string type = req_string(body, "type");
  bool known = false;
  for (const char* t : kContentTypes) known = known || type == t;
  if (!known) throw member_error("type", "must be one of message, comment, post, event, blog, chat");
  const std::string instance = req_string(body, "instance", kMaxInstance);
  const std::string comment = req_string(body, "comment", kLongText);
  std::string id;
  auto it = body.find("id");
  if (it != body.end() && it->is_number_integer()) id = std::to_string(it->get<std::int64_t>());
  else if (it != body.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
    id = it->get<std::string>();
  if (id.empty() || id.size() > kMaxObjectId) throw member_error("id", "must name the reported item");
  ctx.db.run(
      "INSERT INTO content_reports (reporter_id, type, instance, comment, object_id, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      ctx.user().user_id, type, instance, comment, id, now_seconds());
  return Response::ok({{"detail", "Thank you; the report will be reviewed."}});
}

std::vector<Route> report_routes() {
  constexpr Access U = Access::User;
  return {
      general("POST", "/utils/v1/report-user/", U, report_user),
      general("POST", "/utils/v1/report-content/", U, report_content),
  };
}

}  // namespace qs
