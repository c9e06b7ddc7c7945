// One chat: creation, its record, editing and deletion by the creator, statistics, participants, the caller's
// own settings (favorite, muted, shown in safe mode, read), joining and leaving.
#include "areas/chats/chats.h"

#include "areas/keys/keys.h"
#include "areas/notifications/notifications.h"
#include "areas/users/user_view.h"
#include "json_fields.h"

namespace qs {

namespace {

// Name and description are limited through opt_chars, the avatar through opt_string.
constexpr std::size_t kMaxNameChars = 50;
constexpr std::size_t kMaxDescriptionChars = 300;
constexpr std::size_t kMaxAvatarUrl = 2048;

struct ChatTexts {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> avatar;
};

// Each field stays nullopt when absent, which chat_update's COALESCE turns into leaving the column
// as it is. An empty string is a value and clears the column.
ChatTexts chat_texts(const Json& body) {
  ChatTexts t{opt_chars(body, "chat_name", kMaxNameChars), opt_chars(body, "chat_description", kMaxDescriptionChars),
              opt_string(body, "chat_avatar", kMaxAvatarUrl)};
  // Comparing the optional with the reserved name is false when it holds nothing, so only a
  // chat_name that was sent can trip this.
  if (t.name == kSavedMessagesName) throw member_error("chat_name", "is reserved");
  if (t.avatar && !t.avatar->empty() && t.avatar->rfind("https://", 0) != 0 && t.avatar->rfind("http://", 0) != 0)
    throw member_error("chat_avatar", "must be empty or an http(s) URL");
  return t;
}

void require_public_texts(const std::string& name, const std::string& description) {
  if (name.empty() || description.empty()) throw bad_request("A public chat needs a name and a description.");
}

// The caller's own flags on a chat, one fixed statement each.
enum class Setting { Favorite, Muted, SafeMode };
// Each case returns a whole fixed statement, so the column written never comes from the request.
// The upsert creates the caller's row on first use. The empty string after the switch is reached
// only by a value outside the enum.
const char* setting_sql(Setting setting) {
  switch (setting) {
    case Setting::Favorite:
      return "INSERT INTO chat_settings (chat_id, user_id, is_favorite) VALUES (?, ?, ?) "
             "ON CONFLICT (chat_id, user_id) DO UPDATE SET is_favorite = excluded.is_favorite";
    case Setting::Muted:
      return "INSERT INTO chat_settings (chat_id, user_id, is_muted) VALUES (?, ?, ?) "
             "ON CONFLICT (chat_id, user_id) DO UPDATE SET is_muted = excluded.is_muted";
    case Setting::SafeMode:
      return "INSERT INTO chat_settings (chat_id, user_id, is_safe_mode) VALUES (?, ?, ?) "
             "ON CONFLICT (chat_id, user_id) DO UPDATE SET is_safe_mode = excluded.is_safe_mode";
  }
  return "";
}

Response set_setting(Ctx& ctx, Setting setting, bool value) {
  // This uses visible_chat, not membership, so anyone who can see a public chat may set their own
  // flags on it.
  Chat chat = visible_chat(ctx);
  const std::int64_t uid = ctx.user().user_id;
  ctx.db.run(setting_sql(setting), chat.id, uid, value);
  // Favorites and muting move the badges; the safe-mode flag does not.
  if (setting != Setting::SafeMode) announce_counters_to(ctx, {uid});
  return Response::ok({{"detail", "Saved."}});
}

// The chat with its messages, memberships, invitations and every wrapped key made for it.
void erase_chat(Database& db, const Chat& chat) {
  // Wrapped keys are matched by the chat's id text under both object types, the members' and the
  // invitees'.
  db.run("DELETE FROM wrapped_keys WHERE object_type IN (?, ?) AND object_id = ?", kChatKeys, kInvitationKeys,
         chat.id_text);
  db.run("DELETE FROM chats WHERE id = ?", chat.id);
}

// Tells the other members' open conversations that the chat changed.
void tell_members(Ctx& ctx, const Chat& chat, const std::string& action, std::vector<std::int64_t> also) {
  auto members = member_ids(ctx.db, chat.id);
  members.insert(members.end(), also.begin(), also.end());
  publish_messages_frame(ctx, members, chat_action_frame(ctx.db, chat, ctx.user().user_id, action));
}

}  // namespace

// POST /chats/v1/chat/create/ {chat_name, chat_description, chat_avatar, participants, is_public, is_secure,
// participants_keys}
Response chat_create(Ctx& ctx) {
  // Every check, blocked users and keys included, runs before the INSERT; then the chat id from
  // last_insert_id is used for memberships and keys. The caller is always the first member, and
  // naming oneself in participants is skipped. Example: participants ["bob"] gives members [me,
  // bob], enough for a personal chat; [] passes only for a public one.
  const Json& body = ctx.body();
  const Caller& me = ctx.user();
  const bool is_public = opt_bool(body, "is_public").value_or(false);
  const bool is_secure = opt_bool(body, "is_secure").value_or(false);
  const ChatTexts texts = chat_texts(body);
  const std::string name = texts.name.value_or(""), description = texts.description.value_or("");
  if (is_public) require_public_texts(name, description);
  if (is_public && is_secure) throw member_error("is_secure", "only a personal chat can be secure");

  std::vector<NamedUser> members = {{me.user_id, me.username}};
  for (auto& u : named_users(ctx.db, body, "participants"))
    if (u.id != me.user_id) members.push_back(std::move(u));
  if (!is_public && members.size() < 2)
    throw member_error("participants", "a personal chat needs at least one participant besides you");
  refuse_blocked_by(ctx, members);
  if (!is_secure) refuse_keys_for_plain_chat(body);

  ctx.db.run(
      "INSERT INTO chats (name, description, avatar, creator_id, is_public, is_secure, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      name, description, texts.avatar.value_or(""), me.user_id, is_public, is_secure, now_seconds());
  // Only id and id_text are filled; the other flags keep their defaults.
  Chat chat;
  chat.id = ctx.db.last_insert_id();
  chat.id_text = std::to_string(chat.id);
  std::vector<std::int64_t> ids;
  for (const auto& u : members) {
    add_member(ctx.db, chat.id, u.id);
    ids.push_back(u.id);
  }
  // The keys are checked against the full member list, the creator included.
  if (is_secure) store_checked_keys(ctx, body, members, chat, kChatKeys);
  announce_counters_to(ctx, ids);
  return Response::ok({{"chat_id", chat.id_text}});
}

// GET /chats/v1/chat/{chat_id}/
Response chat_get(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  return Response::ok(chat_record(ctx.db, chat.id, ctx.user().user_id));
}

// GET /chats/v1/chat/{chat_id}/info/
// As the chat record, and also for someone invited into a personal chat, who may look at it before answering
// but reads none of its messages.
Response chat_info(Ctx& ctx) {
  // This uses find_chat rather than visible_chat, so a pending invitee passes the first test and
  // is then checked against chat_invitations.
  Chat chat = find_chat(ctx);
  const std::int64_t uid = ctx.user().user_id;
  if (chat.is_public || chat.is_member) return Response::ok(chat_record(ctx.db, chat.id, uid));
  if (!ctx.db.query("SELECT 1 FROM chat_invitations WHERE chat_id = ? AND invitee_id = ?", chat.id, uid).step())
    throw not_found("No such chat.");
  Json record = chat_record(ctx.db, chat.id, uid);
  // The invitee sees the chat's record but not its last message.
  record["additional_data"]["most_recent_message"] = nullptr;
  return Response::ok(record);
}

// PATCH /chats/v1/chat/{chat_id}/update/ {chat_name, chat_description, chat_avatar}
Response chat_update(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_creator(ctx, chat, "edit it.");
  refuse_saved_messages(chat, "be edited.");
  const ChatTexts texts = chat_texts(ctx.body());
  // COALESCE keeps each column whose field was absent.
  ctx.db.run(
      "UPDATE chats SET name = COALESCE(?, name), description = COALESCE(?, description), "
      "avatar = COALESCE(?, avatar) WHERE id = ?",
      texts.name, texts.description, texts.avatar, chat.id);
  // The check reads the stored values after the update, so a public chat stays named and
  // described: emptying either field, even alone, is a 400.
  if (chat.is_public) {
    enum { kName, kDescription };
    auto s = ctx.db.query("SELECT name, description FROM chats WHERE id = ?", chat.id);
    s.step();
    require_public_texts(s.text(kName), s.text(kDescription));
  }
  tell_members(ctx, chat, "updated chat", {});
  return Response::ok(chat_record(ctx.db, chat.id, ctx.user().user_id));
}

// DELETE /chats/v1/chat/{chat_id}/delete/
Response chat_delete(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_creator(ctx, chat, "delete it.");
  refuse_saved_messages(chat, "be deleted.");
  // Members and invitees are read before erase_chat removes the chat, since the frame and the
  // counters go to them.
  const auto members = member_ids(ctx.db, chat.id);
  // Pending invitations go with the chat, and so do their invitees' notifications.
  std::vector<std::int64_t> invitees;
  for (auto s = ctx.db.query("SELECT invitee_id FROM chat_invitations WHERE chat_id = ?", chat.id); s.step();)
    invitees.push_back(s.i64(0));
  // The frame is queued for after commit, so erasing the chat afterwards does not stop it.
  publish_messages_frame(ctx, members, chat_action_frame(ctx.db, chat, ctx.user().user_id, "deleted chat"));
  erase_chat(ctx.db, chat);
  announce_counters_to(ctx, members);
  announce_counters_to(ctx, invitees);
  return Response::ok({{"detail", "The chat was deleted."}});
}

// GET /chats/v1/chat/{chat_id}/statistics/
// Deleted messages are placeholders, not messages: they are not counted.
Response chat_statistics(Ctx& ctx) {
  enum { kName, kAvatar, kPublic, kCreated, kMessages, kParticipants };
  Chat chat = visible_chat(ctx);
  auto s = ctx.db.query(
      "SELECT name, avatar, is_public, created_at, (SELECT COUNT(*) FROM messages WHERE chat_id = ?1 AND is_deleted = 0), "
      "(SELECT COUNT(*) FROM chat_members WHERE chat_id = ?1) FROM chats WHERE id = ?1",
      chat.id);
  // visible_chat has already found the row, so the step is not tested.
  s.step();
  return Response::ok({{"chat_name", s.text(kName)},
                       {"chat_avatar", s.text(kAvatar)},
                       {"chat_messages", s.i64(kMessages)},
                       {"chat_polls", 0},
                       {"participants", s.i64(kParticipants)},
                       {"creation_datetime", s.i64(kCreated)},
                       {"is_public", s.i64(kPublic) != 0}});
}

// GET /chats/v1/chat/{chat_id}/participants/
Response chat_participants(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  Json list = Json::array();
  // One user_summary lookup per member, in member_ids order.
  for (auto uid : member_ids(ctx.db, chat.id)) {
    UserSummary u = user_summary(ctx.db, uid);
    list.push_back({{"id", uid}, {"user", u.username}, {"user_data", u.user_data}});
  }
  return Response::ok(list);
}

// DELETE /chats/v1/chat/{chat_id}/participant/{username}/delete/
Response chat_participant_remove(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_creator(ctx, chat, "remove participants.");
  auto s = ctx.db.query("SELECT id FROM users WHERE username = ?", ctx.param("username"));
  if (!s.step()) throw not_found("No such participant.");
  const std::int64_t target = s.i64(0);
  // Removing oneself is refused here; leaving goes through chat_leave, which also erases an
  // emptied personal chat.
  if (target == ctx.user().user_id) throw bad_request("You cannot remove yourself; leave the chat instead.");
  // Zero deleted rows means the user exists but is not a member.
  if (ctx.db.run("DELETE FROM chat_members WHERE chat_id = ? AND user_id = ?", chat.id, target) == 0)
    throw not_found("No such participant.");
  ctx.db.run("DELETE FROM wrapped_keys WHERE user_id = ? AND object_type = ? AND object_id = ?", target, kChatKeys,
             chat.id_text);
  forget_chat_messages(ctx, chat, target);
  // The removed user is passed in also because, no longer a member, they would otherwise miss the
  // frame.
  tell_members(ctx, chat, "removed user", {target});
  announce_counters_to(ctx, {target});
  return Response::ok({{"detail", "The participant was removed."}});
}

// GET /chats/v1/chat/{chat_id}/add-to-favorites/
Response chat_favorite_add(Ctx& ctx) { return set_setting(ctx, Setting::Favorite, true); }
// DELETE /chats/v1/chat/{chat_id}/remove-from-favorites/
Response chat_favorite_remove(Ctx& ctx) { return set_setting(ctx, Setting::Favorite, false); }
// GET /chats/v1/chat/{chat_id}/mute/
Response chat_mute(Ctx& ctx) { return set_setting(ctx, Setting::Muted, true); }
// DELETE /chats/v1/chat/{chat_id}/unmute/
Response chat_unmute(Ctx& ctx) { return set_setting(ctx, Setting::Muted, false); }
// GET /chats/v1/chat/{chat_id}/approve/
Response chat_safe_mode_show(Ctx& ctx) { return set_setting(ctx, Setting::SafeMode, true); }
// GET /chats/v1/chat/{chat_id}/approve/remove/
Response chat_safe_mode_hide(Ctx& ctx) { return set_setting(ctx, Setting::SafeMode, false); }

// GET /chats/v1/chat/{chat_id}/mark-as-read/
Response chat_mark_read(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_member(chat, "mark it as read.");
  // The read mark jumps to the newest message id, or 0 in an empty chat, so every message present
  // now counts as read.
  ctx.db.run(
      "UPDATE chat_members SET last_read_message_id = "
      "(SELECT COALESCE(MAX(id), 0) FROM messages WHERE chat_id = ?1) WHERE chat_id = ?1 AND user_id = ?2",
      chat.id, ctx.user().user_id);
  announce_counters_to(ctx, {ctx.user().user_id});
  return Response::ok({{"detail", "The chat was marked as read."}});
}

// POST /chats/v1/chat/{chat_id}/join/
// Anyone may join a public chat; a personal chat only with a pending invitation, which joining uses up.
Response chat_join(Ctx& ctx) {
  // This uses find_chat because an invitee to a personal chat is not yet a member and would get a
  // 404 from visible_chat. A caller who is already a member changes nothing and just gets the
  // record again.
  Chat chat = find_chat(ctx);
  const std::int64_t uid = ctx.user().user_id;
  if (!chat.is_member) {
    // The invitation is tried first even for a public chat, so a pending one is used up and its
    // keys become the member's. Without an invitation, only a public chat may be joined.
    if (!accept_invitation(ctx.db, chat, uid)) {
      if (!chat.is_public) throw not_found("No such chat.");
      add_member(ctx.db, chat.id, uid);
    }
    // The joiner is now a member, so the frame reaches them too.
    tell_members(ctx, chat, "joined chat", {});
    announce_counters_to(ctx, {uid});
  }
  return Response::ok(chat_record(ctx.db, chat.id, uid));
}

// DELETE /chats/v1/chat/{chat_id}/leave/
Response chat_leave(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  refuse_saved_messages(chat, "be left.");
  // Joining a public chat is optional, so a non-member can see it and still be refused here.
  if (!chat.is_member) throw bad_request("You are not a member of this chat.");
  const std::int64_t uid = ctx.user().user_id;
  // Membership, keys and the user's view of the messages go first, because the emptiness check
  // below must see the chat without them.
  ctx.db.run("DELETE FROM chat_members WHERE chat_id = ? AND user_id = ?", chat.id, uid);
  ctx.db.run("DELETE FROM wrapped_keys WHERE user_id = ? AND object_type = ? AND object_id = ?", uid, kChatKeys,
             chat.id_text);
  forget_chat_messages(ctx, chat, uid);
  announce_counters_to(ctx, {uid});
  // A personal chat that nobody is in any more can never be seen again.
  if (!chat.is_public && member_ids(ctx.db, chat.id).empty()) {
    erase_chat(ctx.db, chat);
    return Response::ok({{"detail", "You left the chat."}});
  }
  // A public chat left empty also reaches this line; the remaining members, possibly none, get the
  // frame.
  tell_members(ctx, chat, "left chat", {});
  // What the former member still reads of the chat: no keys, no unread count.
  return Response::ok(chat_record(ctx.db, chat.id, uid));
}

}  // namespace qs
