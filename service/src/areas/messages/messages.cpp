// Posting, editing and deleting messages, reading one or the whole history, and the caller's read position.
// Content is stored and relayed as given: plain content, or for a secure chat the encrypted wrapper
// {encrypt_data}, which the service never opens.
#include "areas/messages/handlers.h"
#include "areas/messages/messages.h"
#include "areas/notifications/notifications.h"
#include "areas/polls/polls.h"

#include "json_fields.h"

namespace qs {

namespace {

constexpr std::size_t kMaxGalleryItems = 100;
constexpr std::size_t kMaxGalleryLink = 2048;

struct GalleryItem {
  std::string type;
  std::string file;
};

// `gallery_list`: [{type, file}] of uploaded files; absent reads as empty.
std::vector<GalleryItem> gallery_items(const Json& body) {
  std::vector<GalleryItem> items;
  auto it = body.find("gallery_list");
  if (it == body.end() || it->is_null()) return items;
  if (!it->is_array() || it->size() > kMaxGalleryItems)
    throw member_error("gallery_list", "must be a list of at most " + std::to_string(kMaxGalleryItems) + " items");
  for (const auto& entry : *it) {
    if (!entry.is_object()) throw member_error("gallery_list", "items must be objects with `type` and `file`");
    const std::string type = opt_string(entry, "type").value_or("");
    const std::string file = opt_string(entry, "file", kMaxGalleryLink).value_or("");
    if (type != "image" && type != "video" && type != "audio" && type != "file")
      throw member_error("gallery_list", "`type` must be image, video, audio or file");
    if (file.rfind("https://", 0) != 0 && file.rfind("http://", 0) != 0)
      throw member_error("gallery_list", "`file` must be an http(s) link");
    items.push_back({type, file});
  }
  return items;
}

Response record_answer(Ctx& ctx, const Chat& chat, std::int64_t message_id) {
  auto message = load_message(ctx.db, chat.id, message_id);
  return Response::ok(MessageRecords(ctx.db, chat, ctx.user().user_id).record(*message));
}

}  // namespace

// POST /messages/v1/message/{chat_id}/create/ {content, poll}
// `poll` names the poll an announcement is about, which encrypted content cannot tell the service.
Response message_create(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_member(chat, "post in it.");
  Json content = checked_content(chat, ctx.body(), "content");
  keep_own_previews(content, nullptr);
  const std::string stored = stored_content(content, "content");

  const std::int64_t uid = ctx.user().user_id;
  ctx.db.run("INSERT INTO messages (chat_id, author_id, content, created_at) VALUES (?, ?, ?, ?)", chat.id, uid,
             stored, now_seconds());
  const std::int64_t id = ctx.db.last_insert_id();
  link_poll_announcement(ctx, chat, id, ctx.body(), content);
  // Writing in a chat means having read it up to here.
  ctx.db.run("UPDATE chat_members SET last_read_message_id = ? WHERE chat_id = ? AND user_id = ?", id, chat.id, uid);

  tell_members(ctx, chat, id, true);
  preview_links_after_commit(ctx, chat, id, content, nullptr);
  const Json record = MessageRecords(ctx.db, chat, uid).record(*load_message(ctx.db, chat.id, id));
  notify_chat_message(ctx, chat, record, member_ids(ctx.db, chat.id));
  return Response::ok(record);
}

// PATCH /messages/v1/{chat_id}/message/{message_id}/update/ {content, not_update, gallery_list}
// `not_update` is set when an upload completes: the content is replaced, but that is no edit.
Response message_update(Ctx& ctx) {
  const auto [chat, message] = message_to_edit(ctx);
  const Json& body = ctx.body();
  Json content = checked_content(chat, body, "content");
  const bool is_edit = !opt_bool(body, "not_update").value_or(false);
  const auto gallery = gallery_items(body);
  const Json previous = parse_stored(message.content);
  keep_own_previews(content, previous);

  ctx.db.run("UPDATE messages SET content = ?, is_edited = MAX(is_edited, ?) WHERE id = ?",
             stored_content(content, "content"), is_edit, message.id);
  for (const auto& item : gallery)
    ctx.db.run(
        "INSERT INTO message_gallery (message_id, type, file, created_at) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (message_id, file) DO NOTHING",
        message.id, item.type, item.file, now_seconds());

  tell_members(ctx, chat, message.id, true);
  preview_links_after_commit(ctx, chat, message.id, content, previous);
  return record_answer(ctx, chat, message.id);
}

// DELETE /messages/v1/{chat_id}/message/{message_id}/delete/
// The message stays in its place as "deleted"; what it said goes, its earlier versions too.
Response message_delete(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_member(chat, "delete messages in it.");
  const Message message = find_message(ctx, chat);
  require_author(ctx, message, "delete it.");
  ctx.db.run("UPDATE messages SET content = '{}', is_deleted = 1 WHERE id = ?", message.id);
  ctx.db.run("DELETE FROM message_history WHERE message_id = ?", message.id);
  ctx.db.run("DELETE FROM message_gallery WHERE message_id = ?", message.id);
  ctx.db.run("DELETE FROM message_tags WHERE message_id = ?", message.id);
  tell_members(ctx, chat, message.id, true);
  return Response::ok({{"detail", "The message was deleted."}});
}

// GET /messages/v1/{chat_id}/message/{message_id}/
Response message_get(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  return record_answer(ctx, chat, find_message(ctx, chat).id);
}

// GET /messages/v1/{chat_id}/all/
// The whole history at once, oldest first. Public chats are open to readers who have not joined.
Response messages_all(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  const std::int64_t uid = ctx.user().user_id;
  MessageRecords records(ctx.db, chat, uid);
  Json data = Json::array();
  for (const auto& m : chat_messages(ctx.db, chat.id)) data.push_back(records.record(m));
  return Response::ok({{"data", std::move(data)}, {"unread", unread_count(ctx.db, chat.id, uid)}});
}

// PATCH /messages/v1/{chat_id}/last-read/ {last_message_read}
// The read position only moves forward; the authors of the messages now read see their new reader.
Response messages_last_read(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_member(chat, "report what you have read.");
  const std::int64_t uid = ctx.user().user_id;
  const std::int64_t wanted = req_int(ctx.body(), "last_message_read");
  if (!load_message(ctx.db, chat.id, wanted))
    throw member_error("last_message_read", "is not a message of this chat");
  auto s = ctx.db.query("SELECT last_read_message_id FROM chat_members WHERE chat_id = ? AND user_id = ?", chat.id,
                        uid);
  const std::int64_t before = s.step() ? s.i64(0) : 0;
  if (wanted > before) {
    ctx.db.run("UPDATE chat_members SET last_read_message_id = ? WHERE chat_id = ? AND user_id = ?", wanted, chat.id,
               uid);
    // Each author's newest message of those just read: the one under which readers are shown.
    auto newest = ctx.db.query(
        "SELECT MAX(id) FROM messages WHERE chat_id = ? AND id > ? AND id <= ? AND author_id IS NOT NULL "
        "AND author_id != ? AND is_deleted = 0 GROUP BY author_id",
        chat.id, before, wanted, uid);
    std::vector<std::int64_t> changed;
    while (newest.step()) changed.push_back(newest.i64(0));
    for (auto id : changed) tell_members(ctx, chat, id, false);
    announce_counters_to(ctx, {uid});
  }
  return Response::ok({{"last_message_read", std::max(before, wanted)},
                       {"unread", unread_count(ctx.db, chat.id, uid)}});
}

}  // namespace qs
