// Reports of users and of content, kept for review.
#include "areas/areas.h"
#include "json_fields.h"

#include <array>

namespace qs {

namespace {

constexpr std::size_t kMaxReasonChars = 240;
constexpr std::size_t kMaxInstance = 2048;
constexpr std::size_t kMaxObjectId = 64;
constexpr std::size_t kMaxTag = 100;
constexpr std::array<const char*, 6> kContentTypes = {"message", "comment", "post", "event", "blog", "chat"};
// Tags sit on messages, comments, posts and events only.
constexpr std::size_t kTaggedTypes = 4;

// The reported item as the body names it: `type` among the first `known` content types, `instance`, `comment`
// and `id` (a number or a text).
struct ReportedItem {
  std::string type, instance, comment, id;
};

ReportedItem reported_item(const Json& body, std::size_t known) {
  ReportedItem item;
  item.type = req_string(body, "type");
  bool listed = false;
  std::string names;
  for (std::size_t i = 0; i < known; ++i) {
    listed = listed || item.type == kContentTypes[i];
    names += (i ? ", " : "") + std::string(kContentTypes[i]);
  }
  if (!listed) throw member_error("type", "must be one of " + names);
  item.instance = req_string(body, "instance", kMaxInstance);
  item.comment = req_string(body, "comment", kLongText);
  auto it = body.find("id");
  if (it != body.end() && it->is_number_integer()) item.id = std::to_string(it->get<std::int64_t>());
  else if (it != body.end() && it->is_string()) item.id = it->get<std::string>();
  if (item.id.empty() || item.id.size() > kMaxObjectId) throw member_error("id", "must name the reported item");
  return item;
}

Response thank_you() { return Response::ok({{"detail", "Thank you; the report will be reviewed."}}); }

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
  return thank_you();
}

// POST /utils/v1/report-content/ {type, instance, comment, id}
Response report_content(Ctx& ctx) {
  const ReportedItem item = reported_item(ctx.body(), kContentTypes.size());
  ctx.db.run(
      "INSERT INTO content_reports (reporter_id, type, instance, comment, object_id, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      ctx.user().user_id, item.type, item.instance, item.comment, item.id, now_seconds());
  return thank_you();
}

// POST /utils/v1/report-tag/ {instance, comment, type, id, tag}: a tag that misleads about the item it is on.
Response report_tag(Ctx& ctx) {
  const Json& body = ctx.body();
  const ReportedItem item = reported_item(body, kTaggedTypes);
  const auto tag = opt_chars(body, "tag", kMaxTag);
  if (!tag || tag->empty()) throw member_error("tag", "is required");
  ctx.db.run(
      "INSERT INTO content_reports (reporter_id, type, instance, comment, object_id, tag, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      ctx.user().user_id, item.type, item.instance, item.comment, item.id, *tag, now_seconds());
  return thank_you();
}

std::vector<Route> report_routes() {
  constexpr Access U = Access::User;
  return {
      general("POST", "/utils/v1/report-user/", U, report_user),
      general("POST", "/utils/v1/report-content/", U, report_content),
      general("POST", "/utils/v1/report-tag/", U, report_tag),
  };
}

}  // namespace qs
