// The reaction catalogue, and reacting to a message: a user holds at most one reaction per message, a new
// choice replaces the old one, and only the user's own reaction can be taken back. Every change reaches the
// members' open conversations as the message's new record.
#include "areas/reactions/reactions.h"

#include "areas/areas.h"
#include "areas/messages/messages.h"

#include "json_fields.h"

namespace qs {

Json reaction_summary(Database& db, std::int64_t message_id, std::int64_t viewer) {
  enum { kReaction, kEmoji, kCount, kMine };
  auto s = db.query(
      "SELECT r.id, r.emoji, COUNT(*), MAX(mr.user_id = ?) FROM message_reactions mr "
      "JOIN reactions r ON r.id = mr.reaction_id WHERE mr.message_id = ? "
      "GROUP BY r.id ORDER BY MIN(mr.rowid)",
      viewer, message_id);
  Json out = Json::array();
  while (s.step())
    out.push_back({{"emoji", {{"emoji", s.text(kEmoji)}}},
                   {"reaction_id", s.i64(kReaction)},
                   {"count", s.i64(kCount)},
                   {"is_my", s.i64(kMine) != 0}});
  return out;
}

namespace {

// `reaction`: a catalogue id, as a number or as its decimal text.
std::int64_t reaction_param(Database& db, const Json& body) {
  auto it = body.find("reaction");
  const std::int64_t id = it == body.end() ? 0 : id_value(*it);
  if (!id) throw member_error("reaction", "must be the id of a reaction from the catalogue");
  if (!db.query("SELECT 1 FROM reactions WHERE id = ?", id).step())
    throw member_error("reaction", "is not in the reaction catalogue");
  return id;
}

// The message a reaction is about: the caller must be a member of its chat, and it must not be deleted.
std::pair<Chat, Message> message_to_react(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_member(chat, "react to its messages.");
  Message message = find_message(ctx, chat);
  refuse_deleted(message, "take reactions.");
  return {std::move(chat), std::move(message)};
}

Response reactions_answer(Ctx& ctx, const Chat& chat, const Message& message) {
  tell_members(ctx, chat, message.id, false);
  return Response::ok({{"reactions", reaction_summary(ctx.db, message.id, ctx.user().user_id)}});
}

// GET /reactions/v1/get/all/
Response reactions_all(Ctx& ctx) {
  enum { kId, kName, kEmoji };
  auto s = ctx.db.query("SELECT id, name, emoji FROM reactions ORDER BY id");
  Json out = Json::array();
  while (s.step())
    out.push_back({{"reaction_id", s.i64(kId)},
                   {"reaction_name", s.text(kName)},
                   {"reaction_data", {{"emoji", s.text(kEmoji)}}}});
  return Response::ok(out);
}

// POST /messages/v1/{chat_id}/message/{message_id}/reaction/add/ {reaction}
Response reaction_add(Ctx& ctx) {
  const auto [chat, message] = message_to_react(ctx);
  const std::int64_t reaction = reaction_param(ctx.db, ctx.body());
  const std::int64_t uid = ctx.user().user_id;
  std::optional<std::int64_t> held;
  {
    auto s = ctx.db.query("SELECT reaction_id FROM message_reactions WHERE message_id = ? AND user_id = ?",
                          message.id, uid);
    if (s.step()) held = s.i64(0);
  }
  if (held != reaction) {
    // A new choice replaces the old one and counts as the newest, so it ranks after those chosen before.
    ctx.db.run("DELETE FROM message_reactions WHERE message_id = ? AND user_id = ?", message.id, uid);
    ctx.db.run("INSERT INTO message_reactions (message_id, user_id, reaction_id, created_at) VALUES (?, ?, ?, ?)",
               message.id, uid, reaction, now_seconds());
  }
  return reactions_answer(ctx, chat, message);
}

// DELETE /messages/v1/message/{chat_id}/reaction/{message_id}/delete/
Response reaction_remove(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_member(chat, "react to its messages.");
  const Message message = find_message(ctx, chat);
  if (ctx.db.run("DELETE FROM message_reactions WHERE message_id = ? AND user_id = ?", message.id,
                 ctx.user().user_id) == 0)
    throw not_found("You have no reaction on this message.");
  return reactions_answer(ctx, chat, message);
}

}  // namespace

std::vector<Route> reaction_routes() {
  constexpr Access U = Access::User;
  return {
      general("GET", "/reactions/v1/get/all/", U, reactions_all),
      general("POST", "/messages/v1/{chat_id}/message/{message_id}/reaction/add/", U, reaction_add),
      general("DELETE", "/messages/v1/message/{chat_id}/reaction/{message_id}/delete/", U, reaction_remove),
  };
}

}  // namespace qs
