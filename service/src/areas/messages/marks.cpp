// Tags on messages (shared by everyone who reads the chat) and each user's own message bookmarks.
#include "areas/messages/handlers.h"
#include "areas/messages/messages.h"

#include "json_fields.h"

#include <glib.h>

#include <algorithm>

namespace qs {

namespace {

// Counted in UTF-8 characters, not bytes.
constexpr std::size_t kMaxTagChars = 42;

std::string tag_param(Ctx& ctx) {
  // Example: "  café " is trimmed to "café", which counts as 4 characters although it is 5 bytes.
  const std::string tag = trim(ctx.param("tag"));
  const auto chars = static_cast<std::size_t>(g_utf8_strlen(tag.c_str(), static_cast<gssize>(tag.size())));
  // Any byte below 0x20, such as a tab or newline, makes the tag invalid.
  const bool control = std::any_of(tag.begin(), tag.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (tag.empty() || chars > kMaxTagChars || control)
    throw bad_request("A tag has 1 to " + std::to_string(kMaxTagChars) + " characters.");
  return tag;
}

}  // namespace

// GET /messages/v1/message/{message_id}/tags/all/
Response message_tags(Ctx& ctx) {
  const Message message = visible_message(ctx).second;
  // Ties within the same second keep insertion order through rowid. Anyone who may see the chat
  // can read its tags.
  auto s = ctx.db.query("SELECT tag_name FROM message_tags WHERE message_id = ? ORDER BY created_at, rowid",
                        message.id);
  Json tags = Json::array();
  while (s.step()) tags.push_back({{"tag_name", s.text(0)}});
  return Response::ok(tags);
}

// GET /messages/v1/message/{message_id}/tag/{tag}/add/
Response message_tag_add(Ctx& ctx) {
  auto [chat, message] = visible_message(ctx);
  require_member(chat, "tag its messages.");
  refuse_deleted(message, "be tagged.");
  const std::string tag = tag_param(ctx);
  // ON CONFLICT DO NOTHING makes a duplicate tag change no row. The zero count returned by run is
  // how a repeated tag becomes a 400.
  if (ctx.db.run("INSERT INTO message_tags (message_id, tag_name, created_at) VALUES (?, ?, ?) "
                 "ON CONFLICT (message_id, tag_name) DO NOTHING",
                 message.id, tag, now_seconds()) == 0)
    throw bad_request("This tag has already been assigned");
  return Response::ok({{"detail", "The tag was added."}});
}

// DELETE /messages/v1/message/{message_id}/tag/{tag}/remove/
Response message_tag_remove(Ctx& ctx) {
  auto [chat, message] = visible_message(ctx);
  require_member(chat, "tag its messages.");
  // tag_param runs as part of the call's arguments, after require_member. A non-member therefore
  // gets the membership error before any tag check. Zero deleted rows means the tag was not on the
  // message.
  if (ctx.db.run("DELETE FROM message_tags WHERE message_id = ? AND tag_name = ?", message.id, tag_param(ctx)) == 0)
    throw not_found("The message has no such tag.");
  return Response::ok({{"detail", "The tag was removed."}});
}

// POST /bookmarks/v1/message/{chat_id}/{message_id}/add/
Response message_bookmark_add(Ctx& ctx) {
  // Bookmarks need only a visible chat, not membership, and are kept per user.
  Chat chat = visible_chat(ctx);
  const Message message = find_message(ctx, chat);
  // Adding a bookmark twice is not an error; the second insert simply does nothing.
  ctx.db.run(
      "INSERT INTO message_bookmarks (user_id, message_id, created_at) VALUES (?, ?, ?) "
      "ON CONFLICT (user_id, message_id) DO NOTHING",
      ctx.user().user_id, message.id, now_seconds());
  return Response::ok({{"detail", "The message is in your bookmarks."}});
}

// DELETE /bookmarks/v1/message/{chat_id}/{message_id}/remove/
Response message_bookmark_remove(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  const Message message = find_message(ctx, chat);
  // Removing a bookmark that does not exist also succeeds.
  ctx.db.run("DELETE FROM message_bookmarks WHERE user_id = ? AND message_id = ?", ctx.user().user_id, message.id);
  return Response::ok({{"detail", "The message is not in your bookmarks."}});
}

}  // namespace qs
