// Chats as every chat and message handler sees them: who may see a chat, its record as one user reads it,
// membership, and the realtime frames and counters that tell members about changes.
#pragma once

#include "app.h"
#include "areas/users/user_view.h"

#include <string>
#include <vector>

namespace qs {

// Name of each user's saved-messages chat (the client shows its own title for it).
inline constexpr const char* kSavedMessagesName = "qx_sm_title";
// wrapped_keys.object_type of the content keys of a secure chat's members, and of invitees until they accept;
// both use the chat id as object_id.
inline constexpr const char* kChatKeys = "chat";
inline constexpr const char* kInvitationKeys = "chat_invitation";

struct Chat {
  std::int64_t id = 0;
  std::string id_text;
  std::int64_t creator_id = 0;
  bool is_public = false;
  bool is_event = false;
  bool is_secure = false;
  bool is_saved_messages = false;
  bool is_member = false;  // the caller
};

// The chat named by the path's {chat_id}, as far as the caller may see it: 404 when there is none, and when it
// is a personal chat the caller is not a member of.
Chat visible_chat(Ctx& ctx);
Chat visible_chat(Ctx& ctx, std::int64_t chat_id);
// The same chat whoever asks (invitees are not members yet); 404 when there is none.
Chat find_chat(Ctx& ctx);
Chat find_chat(Ctx& ctx, std::int64_t chat_id);
// 403 unless the caller created the chat; `what` completes "Only the creator of the chat may ...".
void require_creator(Ctx& ctx, const Chat& chat, const char* what);
// 403 unless the caller is a member; `what` completes "Join the chat to ...".
void require_member(const Chat& chat, const char* what);
// 400 for the saved-messages chat; `what` completes "The saved-messages chat cannot ...".
void refuse_saved_messages(const Chat& chat, const char* what);

// The caller's saved-messages chat, created on first need.
void ensure_saved_messages(Ctx& ctx);

// The chat record as `viewer` reads it (their flags, unread count and, for a secure chat, only their keys).
Json chat_record(Database& db, std::int64_t chat_id, std::int64_t viewer);
// Chat records for `viewer` that pass one of the fixed list filters below, most recent activity first.
enum class ChatList { Personal, Public, Events, Favorites, Search, SharedWith, Member };
Json chat_records(Database& db, std::int64_t viewer, ChatList list, const std::string& argument = "");

std::vector<std::int64_t> member_ids(Database& db, std::int64_t chat_id);
void add_member(Database& db, std::int64_t chat_id, std::int64_t user_id);
// Turns the user's pending invitation into membership, its wrapped keys into the chat's; false when none.
bool accept_invitation(Database& db, const Chat& chat, std::int64_t user_id);

// After commit: `frame` on the `messages` channel of each user, and each user's counters record.
void publish_messages_frame(Ctx& ctx, const std::vector<std::int64_t>& user_ids, const Json& frame);
void announce_counters_to(Ctx& ctx, const std::vector<std::int64_t>& user_ids);
// A message record as members receive it; `id` is null for frames that are no stored message.
Json message_record(const Chat& chat, const Json& id, const UserSummary& author, const Json& content,
                    std::int64_t created);
// A message-shaped frame with content {action, user, timestamp}: "deleted chat" closes open conversations,
// any other action makes them fetch the chat again.
Json chat_action_frame(Database& db, const Chat& chat, std::int64_t actor_id, const std::string& action);

// Users named in a request body (`participants`), each once and in the order given.
struct NamedUser {
  std::int64_t id = 0;
  std::string username;
};
// `field` must be an array of names of active users (absent reads as empty); anything else is a 400.
std::vector<NamedUser> named_users(Database& db, const Json& body, const char* field);
// 400 when one of `users` has blocked the caller: nobody is put into a chat by someone they blocked.
void refuse_blocked_by(Ctx& ctx, const std::vector<NamedUser>& users);
// `participants_keys` must hold a non-empty {fingerprint: wrapped key} map for exactly `users`; they are then
// stored under `object_type` for the chat. Wrapped keys are texts the service never opens.
void store_checked_keys(Ctx& ctx, const Json& body, const std::vector<NamedUser>& users, const Chat& chat,
                        const char* object_type);
// 400 when a request for a chat that is not secure carries `participants_keys`.
void refuse_keys_for_plain_chat(const Json& body);

// The chat part of the counters record: unread totals per list and `each_chat`.
Json chat_counter_figures(Database& db, std::int64_t user_id);

}  // namespace qs
