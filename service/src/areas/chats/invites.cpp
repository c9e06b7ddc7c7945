// Invitations into a chat: the creator sends, lists and cancels them; the invitee accepts or rejects. An
// invitation into a secure chat carries the invitee's wrapped content keys, which become theirs on accepting.
// Each pending invitation is also a notification for its invitee, which goes when the invitation does.
#include "areas/chats/chats.h"

#include "areas/notifications/notifications.h"
#include "areas/users/user_view.h"
#include "json_fields.h"

namespace qs {

namespace {

void drop_invitation_keys(Database& db, const Chat& chat, std::int64_t invitee) {
  db.run("DELETE FROM wrapped_keys WHERE user_id = ? AND object_type = ? AND object_id = ?", invitee, kInvitationKeys,
         chat.id_text);
}

// A personal chat the caller is not invited into stays as unknown as one that does not exist.
ApiError no_invitation(const Chat& chat) {
  return not_found(chat.is_public || chat.is_member ? "No such invitation." : "No such chat.");
}

}  // namespace

// POST /invites/v1/chat/{chat_id}/send/batch/ {participants, participants_keys}
Response chat_invites_send(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_creator(ctx, chat, "invite users.");
  refuse_saved_messages(chat, "take invitations.");
  const Json& body = ctx.body();
  auto invitees = named_users(ctx.db, body, "participants");
  if (invitees.empty()) throw member_error("participants", "must name at least one user");
  for (const auto& u : invitees) {
    if (ctx.db.query("SELECT 1 FROM chat_members WHERE chat_id = ? AND user_id = ?", chat.id, u.id).step())
      throw member_error("participants", u.username + " is already a member");
    if (ctx.db.query("SELECT 1 FROM chat_invitations WHERE chat_id = ? AND invitee_id = ?", chat.id, u.id).step())
      throw member_error("participants", u.username + " is already invited");
  }
  refuse_blocked_by(ctx, invitees);
  if (chat.is_secure) store_checked_keys(ctx, body, invitees, chat, kInvitationKeys);
  else refuse_keys_for_plain_chat(body);
  for (const auto& u : invitees) {
    ctx.db.run("INSERT INTO chat_invitations (chat_id, inviter_id, invitee_id, created_at) VALUES (?, ?, ?, ?)",
               chat.id, ctx.user().user_id, u.id, now_seconds());
    notify_chat_invitation(ctx, chat, ctx.db.last_insert_id(), u.id);
  }
  return Response::ok({{"detail", "Invitations were sent."}});
}

// GET /invites/v1/chat/{chat_id}/sent/
Response chat_invites_sent(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_creator(ctx, chat, "see its invitations.");
  enum { kInvite, kInvitee };
  auto s = ctx.db.query("SELECT id, invitee_id FROM chat_invitations WHERE chat_id = ? ORDER BY id", chat.id);
  Json list = Json::array();
  while (s.step()) {
    UserSummary u = user_summary(ctx.db, s.i64(kInvitee));
    list.push_back({{"invite_id", s.i64(kInvite)}, {"user", u.username}, {"user_data", u.user_data}});
  }
  return Response::ok(list);
}

// DELETE /invites/v1/chat/{chat_id}/cancel/{invite_id}/
Response chat_invite_cancel(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_creator(ctx, chat, "cancel its invitations.");
  auto s = ctx.db.query("SELECT invitee_id FROM chat_invitations WHERE id = ? AND chat_id = ?",
                        ctx.id_param("invite_id"), chat.id);
  if (!s.step()) throw not_found("No such invitation.");
  const std::int64_t invitee = s.i64(0);
  ctx.db.run("DELETE FROM chat_invitations WHERE chat_id = ? AND invitee_id = ?", chat.id, invitee);
  drop_invitation_keys(ctx.db, chat, invitee);
  announce_counters_to(ctx, {invitee});
  return Response::ok({{"detail", "The invitation was cancelled."}});
}

// GET /invites/v1/chat/{chat_id}/accept/
Response chat_invite_accept(Ctx& ctx) {
  Chat chat = find_chat(ctx);
  const std::int64_t uid = ctx.user().user_id;
  if (!accept_invitation(ctx.db, chat, uid)) throw no_invitation(chat);
  auto members = member_ids(ctx.db, chat.id);
  publish_messages_frame(ctx, members, chat_action_frame(ctx.db, chat, uid, "joined chat"));
  announce_counters_to(ctx, {uid});
  return Response::ok(chat_record(ctx.db, chat.id, uid));
}

// GET /invites/v1/chat/{chat_id}/reject/
Response chat_invite_reject(Ctx& ctx) {
  Chat chat = find_chat(ctx);
  const std::int64_t uid = ctx.user().user_id;
  if (ctx.db.run("DELETE FROM chat_invitations WHERE chat_id = ? AND invitee_id = ?", chat.id, uid) == 0)
    throw no_invitation(chat);
  drop_invitation_keys(ctx.db, chat, uid);
  announce_counters_to(ctx, {uid});
  return Response::ok({{"detail", "The invitation was rejected."}});
}

}  // namespace qs
