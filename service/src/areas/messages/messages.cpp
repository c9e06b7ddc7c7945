// Posting a message into a chat. Content is stored and relayed as given: plain content, or for a secure chat
// the encrypted wrapper {encrypt_data}, which the service never opens.
#include "areas/areas.h"
#include "areas/chats/chats.h"
#include "json_fields.h"

namespace qs {

namespace {

constexpr std::size_t kMaxContentBytes = 256 * 1024;

const Json& message_content(const Chat& chat, const Json& body) {
  auto it = body.find("content");
  if (it == body.end() || !it->is_object()) throw member_error("content", "must be an object");
  if (it->empty()) throw member_error("content", "is empty");
  const bool wrapped = it->contains("encrypt_data");
  if (wrapped && (it->size() != 1 || !(*it)["encrypt_data"].is_string()))
    throw member_error("content", "an encrypted content holds only the text `encrypt_data`");
  // Nothing reaches a secure chat in the clear.
  if (chat.is_secure && !wrapped) throw member_error("content", "must be encrypted in a secure chat");
  return *it;
}

}  // namespace

// POST /messages/v1/message/{chat_id}/create/ {content}
Response message_create(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_member(chat, "post in it.");
  const Json& content = message_content(chat, ctx.body());
  const std::string stored = content.dump();
  if (stored.size() > kMaxContentBytes) throw member_error("content", "is too large");

  const std::int64_t uid = ctx.user().user_id, now = now_seconds();
  ctx.db.run("INSERT INTO messages (chat_id, author_id, content, created_at) VALUES (?, ?, ?, ?)", chat.id, uid,
             stored, now);
  const std::int64_t id = ctx.db.last_insert_id();
  // Writing in a chat means having read it up to here.
  ctx.db.run("UPDATE chat_members SET last_read_message_id = ? WHERE chat_id = ? AND user_id = ?", id, chat.id, uid);

  const Json record = message_record(chat, id, user_summary(ctx.db, uid), content, now);
  const auto members = member_ids(ctx.db, chat.id);
  publish_messages_frame(ctx, members, record);
  announce_counters_to(ctx, members);
  return Response::ok(record);
}

std::vector<Route> message_routes() {
  return {general("POST", "/messages/v1/message/{chat_id}/create/", Access::User, message_create)};
}

}  // namespace qs
