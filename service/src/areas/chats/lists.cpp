// The chat lists, chat search, the personal chats shared with another user, the chats one may post to, and
// marking every chat read.
#include "areas/chats/chats.h"

#include "areas/users/user_view.h"
#include "json_fields.h"

namespace qs {

namespace {

constexpr std::size_t kMaxSearchTerm = 100;

Response list(Ctx& ctx, ChatList which) {
  return Response::ok(chat_records(ctx.db, ctx.user().user_id, which));
}

}  // namespace

// GET /chats/v1/private/
Response chats_personal(Ctx& ctx) {
  ensure_saved_messages(ctx);
  return list(ctx, ChatList::Personal);
}

// GET /chats/v1/public/
Response chats_public(Ctx& ctx) { return list(ctx, ChatList::Public); }

// GET /chats/v1/events/
Response chats_events(Ctx& ctx) { return list(ctx, ChatList::Events); }

// GET /chats/v1/favorites/
Response chats_favorites(Ctx& ctx) { return list(ctx, ChatList::Favorites); }

// GET /chats/v1/search/?search_term=
Response chats_search(Ctx& ctx) {
  const std::string term = query_text(ctx.req, "search_term", kMaxSearchTerm);
  if (term.empty()) return Response::ok({{"data", Json::array()}});
  ensure_saved_messages(ctx);
  return Response::ok({{"data", chat_records(ctx.db, ctx.user().user_id, ChatList::Search, term)}});
}

// GET /chats/v1/private/with/{username}/
Response chats_shared_with(Ctx& ctx) {
  const std::string& username = ctx.param("username");
  if (!active_user_id(ctx.db, username)) throw not_found("No such user.");
  return Response::ok(chat_records(ctx.db, ctx.user().user_id, ChatList::SharedWith, username));
}

// GET /chats/v1/all-available-chats/
// The chats the caller may post to (forwarding): every chat they are a member of.
Response chats_all_available(Ctx& ctx) {
  ensure_saved_messages(ctx);
  return list(ctx, ChatList::Member);
}

// GET /chats/v1/mark-as-read/
Response chats_mark_all_read(Ctx& ctx) {
  const std::int64_t uid = ctx.user().user_id;
  ctx.db.run(
      "UPDATE chat_members SET last_read_message_id = "
      "(SELECT COALESCE(MAX(id), 0) FROM messages WHERE messages.chat_id = chat_members.chat_id) WHERE user_id = ?",
      uid);
  announce_counters_to(ctx, {uid});
  return Response::ok({{"detail", "Every chat was marked as read."}});
}

}  // namespace qs
