// Notification records: created by other areas, listed and cleared by their recipient. A user sees and
// clears only their own.
#include "areas/notifications/notifications.h"

#include "areas/areas.h"
#include "areas/counters/counters.h"
#include "areas/push/push.h"

#include <array>
#include <stdexcept>

namespace qs {

namespace {

// The newest this many are listed; older ones still count on the badge and go with "delete all".
constexpr std::int64_t kMaxNotificationsListed = 1000;

constexpr std::array kTypes = {"chat_invite", "blog_invite", "event_invite", "chat_message", "comment", "event", "call"};

bool known_type(const std::string& type) {
  for (const char* t : kTypes)
    if (type == t) return true;
  return false;
}

// Contents the inbox leaves out whatever the settings say; storing them would only inflate the badge. An
// encrypted wrapper cannot be looked into and is always kept.
bool never_shown(const Json& content) {
  if (!content.is_object() || content.empty()) return true;
  return content.contains("action") || content.contains("forward");
}

bool muted(Database& db, std::int64_t chat_id, std::int64_t user_id) {
  return db.query("SELECT 1 FROM chat_settings WHERE chat_id = ? AND user_id = ? AND is_muted = 1", chat_id, user_id)
      .step();
}

}  // namespace

void add_notification(Ctx& ctx, std::int64_t user_id, const std::string& type, const Json& source,
                      const NotificationSubject& subject) {
  if (!known_type(type)) throw std::invalid_argument("unknown notification type " + type);
  ctx.db.run(
      "INSERT INTO notifications (user_id, type, source, chat_id, chat_invitation_id, message_id, comment_id, "
      "event_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      user_id, type, source.dump(), subject.chat_id, subject.chat_invitation_id, subject.message_id,
      subject.comment_id, subject.event_id, now_seconds());
  announce_counters(ctx, user_id);
}

void notify_chat_message(Ctx& ctx, const Chat& chat, const Json& message_record,
                         const std::vector<std::int64_t>& recipients) {
  const Json& id = message_record.contains("id") ? message_record["id"] : Json();
  if (!id.is_number_integer()) return;  // frames that are no stored message
  const Json content = message_record.value("content", Json::object());
  if (!content.contains("encrypt_data") && never_shown(content)) return;
  const std::string author = message_record.value("user", "");
  std::optional<std::int64_t> author_id;
  if (auto s = ctx.db.query("SELECT id FROM users WHERE username = ?", author); s.step()) author_id = s.i64(0);

  const Json source = {{"author", author}, {"content", content}};
  const NotificationSubject subject{chat.id, std::nullopt, id.get<std::int64_t>(), std::nullopt, std::nullopt};
  for (auto uid : recipients) {
    if (uid == author_id || muted(ctx.db, chat.id, uid)) continue;
    add_notification(ctx, uid, "chat_message", source, subject);
    push_new_message(ctx, uid, chat, message_record);
  }
}

void notify_chat_invitation(Ctx& ctx, const Chat& chat, std::int64_t invitation_id, std::int64_t invitee) {
  add_notification(ctx, invitee, "chat_invite", Json::object(),
                   {chat.id, invitation_id, std::nullopt, std::nullopt, std::nullopt});
  push_chat_invitation(ctx, invitee, chat);
}

void forget_chat_messages(Ctx& ctx, const Chat& chat, std::int64_t user_id) {
  if (ctx.db.run("DELETE FROM notifications WHERE user_id = ? AND chat_id = ? AND type = 'chat_message'", user_id,
                 chat.id) > 0)
    announce_counters(ctx, user_id);
}

std::int64_t notification_count(Database& db, std::int64_t user_id) {
  auto s = db.query("SELECT COUNT(*) FROM notifications WHERE user_id = ?", user_id);
  s.step();
  return s.i64(0);
}

namespace {

Json notification_records(Database& db, std::int64_t user_id) {
  enum { kId, kType, kSource, kChat, kChatName, kChatAvatar, kChatPublic, kInvitation, kMessage };
  auto s = db.query(
      "SELECT n.id, n.type, n.source, n.chat_id, c.name, c.avatar, c.is_public, n.chat_invitation_id, n.message_id "
      "FROM notifications n LEFT JOIN chats c ON c.id = n.chat_id "
      "WHERE n.user_id = ? ORDER BY n.id DESC LIMIT ?",
      user_id, kMaxNotificationsListed);
  Json list = Json::array();
  while (s.step()) {
    Json source = Json::parse(s.text(kSource), nullptr, false);
    if (!source.is_object()) source = Json::object();
    if (!s.is_null(kChat)) {
      source["chat_id"] = std::to_string(s.i64(kChat));
      source["chat_name"] = s.text(kChatName);
      source["chat_avatar"] = s.text(kChatAvatar);
      source["is_public"] = s.i64(kChatPublic) != 0;
    }
    if (!s.is_null(kInvitation)) source["invite_id"] = s.i64(kInvitation);
    if (!s.is_null(kMessage)) source["message_id"] = s.i64(kMessage);
    const std::string type = s.text(kType);
    list.push_back({{"id", s.i64(kId)}, {"type", type}, {type, std::move(source)}});
  }
  return list;
}

// Runs a fixed DELETE of the caller's rows (parameters: the caller, then `argument`) and, when it removed any,
// sends the caller's counters.
Response clear(Ctx& ctx, const char* sql, std::int64_t argument) {
  const std::int64_t uid = ctx.user().user_id;
  if (ctx.db.run(sql, uid, argument) > 0) announce_counters(ctx, uid);
  return Response::ok({{"detail", "Notifications were deleted."}});
}

// GET /notifications/v1/all/
Response notifications_all(Ctx& ctx) { return Response::ok(notification_records(ctx.db, ctx.user().user_id)); }

// DELETE /notifications/v1/{id}/delete/ ; the id "all" deletes every one of the caller's notifications.
Response notification_delete(Ctx& ctx) {
  const std::int64_t uid = ctx.user().user_id;
  if (ctx.param("id") == "all") {
    if (ctx.db.run("DELETE FROM notifications WHERE user_id = ?", uid) > 0) announce_counters(ctx, uid);
    return Response::ok({{"detail", "Notifications were deleted."}});
  }
  // Someone else's notification is as unknown as one that does not exist.
  if (ctx.db.run("DELETE FROM notifications WHERE id = ? AND user_id = ?", ctx.id_param("id"), uid) == 0)
    throw not_found("No such notification.");
  announce_counters(ctx, uid);
  return Response::ok({{"detail", "The notification was deleted."}});
}

// DELETE /notifications/v1/chat/{chat_id}/delete/ ; pending invitations stay until they are answered.
Response notifications_chat_delete(Ctx& ctx) {
  return clear(ctx, "DELETE FROM notifications WHERE user_id = ? AND chat_id = ? AND type = 'chat_message'",
               ctx.id_param("chat_id"));
}

// DELETE /notifications/v1/comment/{comment_id}/delete/
Response notifications_comment_delete(Ctx& ctx) {
  return clear(ctx, "DELETE FROM notifications WHERE user_id = ? AND comment_id = ? AND type = 'comment'",
               ctx.id_param("comment_id"));
}

// DELETE /notifications/v1/event/{event_id}/delete/ ; pending invitations stay until they are answered.
Response notifications_event_delete(Ctx& ctx) {
  return clear(ctx, "DELETE FROM notifications WHERE user_id = ? AND event_id = ? AND type = 'event'",
               ctx.id_param("event_id"));
}

}  // namespace

std::vector<Route> notification_routes() {
  constexpr Access U = Access::User;
  return {
      general("GET", "/notifications/v1/all/", U, notifications_all),
      general("DELETE", "/notifications/v1/{id}/delete/", U, notification_delete),
      general("DELETE", "/notifications/v1/chat/{chat_id}/delete/", U, notifications_chat_delete),
      general("DELETE", "/notifications/v1/comment/{comment_id}/delete/", U, notifications_comment_delete),
      general("DELETE", "/notifications/v1/event/{event_id}/delete/", U, notifications_event_delete),
  };
}

}  // namespace qs
