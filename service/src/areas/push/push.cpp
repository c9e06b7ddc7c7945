// Push notifications: the endpoints that ring callees and send a test push, and the pushes other areas send.
#include "areas/push/push.h"

#include "areas/areas.h"
#include "areas/calls/calls.h"
#include "areas/users/user_view.h"

namespace qs {

namespace {

// True when the user has a screen report of type 'chat' naming this chat; only the existence of
// the row counts.
bool in_chat(Database& db, std::int64_t user_id, std::int64_t chat_id) {
  return db.query("SELECT 1 FROM screen_reports WHERE user_id = ? AND type = 'chat' AND type_id = ?", user_id, chat_id)
      .step();
}

// Looks the user name up now, inside the request, and queues the send to run after commit, so a
// request that rolls back sends nothing; an id that yields an empty user name sends nothing at
// all. The lambda keeps its own copies of the name and the notification.
void send_after_commit(Ctx& ctx, std::int64_t user_id, PushNotification notification) {
  const std::string username = user_summary(ctx.db, user_id).username;
  if (username.empty()) return;
  App& app = ctx.app;
  ctx.after_commit([&app, username, notification = std::move(notification)] { app.pushes.send(username, notification); });
}

// POST /push/v1/new-call/ {external_id: [user names] or a user name, room_name}
Response push_new_call(Ctx& ctx) {
  // A copy rather than a reference, because the body may be rewritten below.
  Json body = ctx.body();
  const std::string room = room_name_member(body, "room_name");
  // A single name is wrapped into a one-element list, so "alice" and ["alice"] reach named_users
  // alike.
  if (body.contains("external_id") && body["external_id"].is_string())
    body["external_id"] = Json::array({body["external_id"]});
  const auto callees = named_users(ctx.db, body, "external_id");
  // Every named user goes to the invitation; the ring below skips the caller if they named
  // themselves.
  invite_to_call(ctx, room, callees);
  for (const auto& u : callees)
    if (u.id != ctx.user().user_id) push_incoming_call(ctx, u.id, ctx.user().username, room);
  return Response::ok({{"detail", "The callees were rung."}});
}

// GET /push/v1/test-receiving/
Response push_test_receiving(Ctx& ctx) {
  // The test push goes to the caller's own user name, so every page logged in as them receives it.
  send_after_commit(ctx, ctx.user().user_id,
                    {"Test notification", "Push notifications reach this device.",
                     {{"notificationType", "test_receiving"}}, {}});
  return Response::ok({{"detail", "A test notification was sent."}});
}

// GET /dev/pushes/ : the push notifications sent, oldest first, with their external ids.
Response dev_pushes(Ctx& ctx) { return Response::ok(ctx.app.pushes.kept()); }

}  // namespace

void push_incoming_call(Ctx& ctx, std::int64_t callee_id, const std::string& caller, const std::string& room) {
  send_after_commit(ctx, callee_id,
                    {"Incoming call", "@" + caller + " is calling you.",
                     {{"notificationType", "incomming_call"}, {"sender", caller}, {"room_name", room}},
                     {{"incoming_call_accept", "Accept"}, {"incoming_call_decline", "Decline"}}});
}

void push_missed_call(Ctx& ctx, std::int64_t callee_id, const std::string& caller) {
  // The callee's own name goes into the payload as `current_user`; send_after_commit looks it up
  // again for the address.
  const std::string callee = user_summary(ctx.db, callee_id).username;
  send_after_commit(ctx, callee_id,
                    {"Missed call", "You missed a call from @" + caller + ".",
                     {{"notificationType", "missed_call"}, {"username", caller}, {"current_user", callee}},
                     {{"missed_call_call_back", "Call back"}, {"missed_call_dismiss", "Dismiss"}}});
}

void push_new_message(Ctx& ctx, std::int64_t member_id, const Chat& chat, const Json& message_record) {
  // Someone looking at the chat sees the message there.
  if (in_chat(ctx.db, member_id, chat.id) && ctx.app.hub.user_connected("messages", member_id)) return;
  // When the record lacks them, the sender falls back to an empty name and the message id to null;
  // the payload carries ids and names, not the text.
  const std::string sender = message_record.value("user", "");
  send_after_commit(ctx, member_id,
                    {"New message", "@" + sender + " wrote to you.",
                     {{"notificationType", "new_message"},
                      {"chat_id", chat.id_text},
                      {"message_id", message_record.value("id", Json())},
                      {"sender", sender}},
                     {{"new_chat_message_go_to_message", "Go to message"},
                      {"new_chat_message_mark_as_read", "Mark as read"}}});
}

void push_chat_invitation(Ctx& ctx, std::int64_t invitee_id, const Chat& chat) {
  send_after_commit(ctx, invitee_id,
                    {"Invitation to chat", "@" + ctx.user().username + " invited you to a chat.",
                     {{"notificationType", "new_invite_chat"}, {"chat_id", chat.id_text}},
                     {{"chat_invite_accept", "Accept"}}});
}

// The push endpoints need a logged-in user; the outbox listing is added only when
// config.dev_outbox is set, and then it needs no login.
std::vector<Route> push_routes(const Config& config) {
  constexpr Access U = Access::User;
  std::vector<Route> routes = {
      general("POST", "/push/v1/new-call/", U, push_new_call),
      general("GET", "/push/v1/test-receiving/", U, push_test_receiving),
  };
  if (config.dev_outbox) routes.push_back(Route{"GET", PathPattern("/dev/pushes/"), Access::Public, dev_pushes});
  return routes;
}

}  // namespace qs
