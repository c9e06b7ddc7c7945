// Who may see and change a chat, membership, and telling members about changes.
#include "areas/chats/chats.h"

#include "areas/counters/counters.h"

namespace qs {

Chat find_chat(Ctx& ctx) { return find_chat(ctx, ctx.id_param("chat_id")); }

// One query returns the chat's flags and whether the caller is a member: ?1 is the chat id, and ?2
// is the caller, tested by the EXISTS subquery. No row means no such chat, whatever the caller's
// rights.
Chat find_chat(Ctx& ctx, std::int64_t id) {
  // Column positions of the SELECT below, in its order; a column added to the query must be added
  // here at the same place.
  enum { kCreator, kPublic, kEvent, kSecure, kSaved, kMember };
  auto s = ctx.db.query(
      "SELECT c.creator_id, c.is_public, c.is_event, c.is_secure, c.saved_for IS NOT NULL, "
      "EXISTS (SELECT 1 FROM chat_members m WHERE m.chat_id = c.id AND m.user_id = ?2) "
      "FROM chats c WHERE c.id = ?1",
      id, ctx.user().user_id);
  if (!s.step()) throw not_found("No such chat.");
  Chat chat;
  chat.id = id;
  // The decimal text of the id is what wrapped_keys stores as object_id and what frames carry as
  // chat_id.
  chat.id_text = std::to_string(id);
  chat.creator_id = s.i64(kCreator);
  chat.is_public = s.i64(kPublic) != 0;
  chat.is_event = s.i64(kEvent) != 0;
  chat.is_secure = s.i64(kSecure) != 0;
  chat.is_saved_messages = s.i64(kSaved) != 0;
  chat.is_member = s.i64(kMember) != 0;
  return chat;
}

Chat visible_chat(Ctx& ctx) { return visible_chat(ctx, ctx.id_param("chat_id")); }

// A public chat passes for anyone. A personal one passes only for members, with the same 404 as a
// chat that does not exist.
Chat visible_chat(Ctx& ctx, std::int64_t chat_id) {
  Chat chat = find_chat(ctx, chat_id);
  // A personal chat does not exist for those outside it.
  if (!chat.is_public && !chat.is_member) throw not_found("No such chat.");
  return chat;
}

void require_creator(Ctx& ctx, const Chat& chat, const char* what) {
  if (chat.creator_id != ctx.user().user_id) throw forbidden(std::string("Only the creator of the chat may ") + what);
}

void require_member(const Chat& chat, const char* what) {
  if (!chat.is_member) throw forbidden(std::string("Join the chat to ") + what);
}

void refuse_saved_messages(const Chat& chat, const char* what) {
  if (chat.is_saved_messages) throw bad_request(std::string("The saved-messages chat cannot ") + what);
}

// Calling this again does nothing: the saved_for lookup returns early once the chat exists. The
// caller is both creator and saved_for owner. last_insert_id must be read straight after the
// INSERT, before add_member inserts its own row.
void ensure_saved_messages(Ctx& ctx) {
  const std::int64_t uid = ctx.user().user_id;
  if (ctx.db.query("SELECT 1 FROM chats WHERE saved_for = ?", uid).step()) return;
  ctx.db.run("INSERT INTO chats (name, creator_id, saved_for, created_at) VALUES (?, ?, ?, ?)", kSavedMessagesName,
             uid, uid, now_seconds());
  add_member(ctx.db, ctx.db.last_insert_id(), uid);
}

std::vector<std::int64_t> member_ids(Database& db, std::int64_t chat_id) {
  std::vector<std::int64_t> ids;
  // joined_at is in seconds, so user_id breaks ties between members who joined in the same second
  // and keeps the order stable.
  auto s = db.query("SELECT user_id FROM chat_members WHERE chat_id = ? ORDER BY joined_at, user_id", chat_id);
  while (s.step()) ids.push_back(s.i64(0));
  return ids;
}

// ON CONFLICT leaves an existing member's row untouched, so adding them twice moves neither their
// joined_at nor their read position. Example: when the chat's newest message has id 40 the new row
// reads 40; in an empty chat COALESCE gives 0.
void add_member(Database& db, std::int64_t chat_id, std::int64_t user_id) {
  // A new member has read nothing that was written before: the history counts as read, so the badge starts at 0.
  db.run(
      "INSERT INTO chat_members (chat_id, user_id, joined_at, last_read_message_id) "
      "VALUES (?1, ?2, ?3, (SELECT COALESCE(MAX(id), 0) FROM messages WHERE chat_id = ?1)) "
      "ON CONFLICT (chat_id, user_id) DO NOTHING",
      chat_id, user_id, now_seconds());
}

bool accept_invitation(Database& db, const Chat& chat, std::int64_t user_id) {
  // Deleting the invitation is the test: zero rows means none was pending, and nothing else is
  // changed.
  if (db.run("DELETE FROM chat_invitations WHERE chat_id = ? AND invitee_id = ?", chat.id, user_id) == 0)
    return false;
  add_member(db, chat.id, user_id);
  // Any chat keys the user already holds are dropped before the invitation keys are renamed, so
  // afterwards the user holds exactly the keys made for the invitation.
  db.run("DELETE FROM wrapped_keys WHERE user_id = ? AND object_type = ? AND object_id = ?", user_id, kChatKeys,
         chat.id_text);
  db.run("UPDATE wrapped_keys SET object_type = ? WHERE user_id = ? AND object_type = ? AND object_id = ?", kChatKeys,
         user_id, kInvitationKeys, chat.id_text);
  return true;
}

void publish_messages_frame(Ctx& ctx, const std::vector<std::int64_t>& user_ids, const Json& frame) {
  App& app = ctx.app;
  // The lambda keeps its own copies of the ids and the frame because it runs later, once the
  // transaction commits.
  ctx.after_commit([&app, user_ids, frame] {
    for (auto uid : user_ids) app.hub.publish_to_user("messages", uid, frame);
  });
}

void announce_counters_to(Ctx& ctx, const std::vector<std::int64_t>& user_ids) {
  for (auto uid : user_ids) announce_counters(ctx, uid);
}

Json message_record(const Chat& chat, const Json& id, const UserSummary& author, const Json& content,
                    std::int64_t created) {
  // Several fields appear under two names (id and message_id, chat_id and chat, user and author).
  // The status, the flags and the empty read and reaction lists are those of a fresh message.
  return {{"id", id},
          {"message_id", id},
          {"chat_id", chat.id_text},
          {"chat", chat.id_text},
          {"user", author.username},
          {"author", author.username},
          {"user_data", author.user_data},
          {"author_avatar", author.user_data["avatar"]},
          {"content", content},
          {"creation_datetime", created},
          {"status", "delivered"},
          {"is_edited", false},
          {"is_deleted", false},
          {"is_bookmarked", false},
          {"readed_by", Json::array()},
          {"reactions", Json::array()}};
}

Json chat_action_frame(Database& db, const Chat& chat, std::int64_t actor_id, const std::string& action) {
  const UserSummary actor = user_summary(db, actor_id);
  const std::int64_t now = now_seconds();
  // The timestamp goes into content as text, while creation_datetime carries the same seconds as a
  // number. The id is null because the frame is no stored message.
  const Json content = {{"action", action},
                        {"user",
                         {{"username", actor.username},
                          {"fullname", actor.user_data["fullname"]},
                          {"avatar", actor.user_data["avatar"]}}},
                        {"timestamp", std::to_string(now)}};
  return message_record(chat, nullptr, actor, content, now);
}

}  // namespace qs
