// The edit history of a message, and searching a chat's messages.
#include "areas/messages/handlers.h"
#include "areas/messages/messages.h"

#include "html_text.h"
#include "json_fields.h"

#include <glib.h>

#include <algorithm>

namespace qs {

namespace {

constexpr std::size_t kMaxSearchTerm = 100;
constexpr std::size_t kMaxSearchResults = 200;

std::string folded(const std::string& text) {
  g_autofree char* f = g_utf8_casefold(text.c_str(), static_cast<gssize>(text.size()));
  return f;
}

}  // namespace

// POST /messages/v1/{chat_id}/message/{message_id}/history/add/ {previous_content}
// The earlier version is kept exactly as sent: in a secure chat that is an encrypted wrapper as well.
Response message_history_add(Ctx& ctx) {
  const auto [chat, message] = message_to_edit(ctx);
  const Json previous = checked_content(chat, ctx.body(), "previous_content");
  const std::int64_t now = now_seconds();
  ctx.db.run("INSERT INTO message_history (message_id, previous_content, changed_at) VALUES (?, ?, ?)", message.id,
             stored_content(previous, "previous_content"), now);
  return Response::ok({{"change_datetime", now}, {"previous_content", previous}});
}

// GET /messages/v1/{chat_id}/message/{message_id}/history/
Response message_history(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  const Message message = find_message(ctx, chat);
  enum { kContent, kChanged };
  auto s = ctx.db.query(
      "SELECT previous_content, changed_at FROM message_history WHERE message_id = ? ORDER BY id", message.id);
  Json entries = Json::array();
  while (s.step())
    entries.push_back({{"change_datetime", s.i64(kChanged)}, {"previous_content", parse_stored(s.text(kContent))}});
  return Response::ok(entries);
}

// GET /messages/v1/chat/{chat_id}/search/?search_term=&oldest_first=0|1
// Matches the text readers see (markup left out), ignoring case. Encrypted content cannot be read here, so a
// secure chat has no matches.
Response messages_search(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  const std::string term = query_text(ctx.req, "search_term", kMaxSearchTerm);
  auto order = ctx.req.query.find("oldest_first");
  const bool oldest_first = order != ctx.req.query.end() && order->second == "1";
  Json data = Json::array();
  if (term.empty()) return Response::ok({{"data", data}});

  const std::string wanted = folded(term);
  auto messages = chat_messages(ctx.db, chat.id);
  if (!oldest_first) std::reverse(messages.begin(), messages.end());
  MessageRecords records(ctx.db, chat, ctx.user().user_id);
  for (const auto& m : messages) {
    if (m.is_deleted) continue;
    const Json content = parse_stored(m.content);
    auto text = content.find("text");
    if (text == content.end() || !text->is_string()) continue;
    if (folded(html_to_text(text->get_ref<const std::string&>())).find(wanted) == std::string::npos) continue;
    data.push_back(records.record(m));
    if (data.size() >= kMaxSearchResults) break;
  }
  return Response::ok({{"data", std::move(data)}});
}

}  // namespace qs
