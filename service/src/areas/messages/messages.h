// Messages as every message handler sees them: one stored message, checked content, the record as one user
// reads it, telling members about a change, unread counts, and link previews for plain content.
#pragma once

#include "app.h"
#include "areas/chats/chats.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qs {

// Content (and an edit's previous content) is stored as sent, up to this size.
inline constexpr std::size_t kMaxContentBytes = 256 * 1024;
// Links of one message that get a preview.
inline constexpr std::size_t kMaxPreviewedLinks = 3;

struct Message {
  std::int64_t id = 0;
  std::int64_t chat_id = 0;
  std::optional<std::int64_t> author_id;  // none once the author's account is gone
  std::string content;                     // as stored
  std::int64_t created = 0;
  bool is_edited = false;
  bool is_deleted = false;
};

// The message of that id in `chat_id`; nullopt when the chat holds none.
std::optional<Message> load_message(Database& db, std::int64_t chat_id, std::int64_t message_id);
// Every message of the chat, oldest first.
std::vector<Message> chat_messages(Database& db, std::int64_t chat_id);
// The message named by the path's {message_id} in `chat`; 404 when the chat holds no such message.
Message find_message(Ctx& ctx, const Chat& chat);
// The message named by the path's {message_id} and its chat, when the caller may see that chat; 404 otherwise.
std::pair<Chat, Message> visible_message(Ctx& ctx);
// 403 unless the caller wrote the message; `what` completes "Only the author of a message may ...".
void require_author(Ctx& ctx, const Message& message, const char* what);
// 400 for a deleted message; `what` completes "A deleted message cannot ...".
void refuse_deleted(const Message& message, const char* what);
// The message named by the path, to be edited: the caller is a member of its chat and its author, and it is
// not deleted.
std::pair<Chat, Message> message_to_edit(Ctx& ctx);

// The body member `key` as message content: a non-empty object, in a secure chat only the encrypted wrapper
// {encrypt_data}, at most kMaxContentBytes once stored; anything else is a 400 naming the member.
Json checked_content(const Chat& chat, const Json& body, const char* key);
std::string stored_content(const Json& content, const char* key);
Json parse_stored(const std::string& text);

// Message records as one viewer reads them: readers, authors and the viewer's bookmarks are read once; the
// reactions and the announced poll carry the viewer's own choices.
class MessageRecords {
 public:
  MessageRecords(Database& db, const Chat& chat, std::int64_t viewer);
  Json record(const Message& message);

 private:
  struct Reader {
    std::int64_t user_id = 0;
    std::int64_t last_read = 0;
    Json entry;  // {username, user_avatar}
  };
  Database& db_;
  Chat chat_;
  std::int64_t viewer_ = 0;
  std::vector<Reader> readers_;
  std::set<std::int64_t> bookmarked_;
  std::map<std::int64_t, UserSummary> authors_;
};

// The record of one message for each member of its chat, with that member's own flags.
using MemberFrames = std::vector<std::pair<std::int64_t, Json>>;
MemberFrames member_frames(Database& db, const Chat& chat, std::int64_t message_id);
void send_member_frames(App& app, const MemberFrames& frames);
// After commit: the message's record on every member's `messages` channel, and (with `counters`) the
// members' counters.
void tell_members(Ctx& ctx, const Chat& chat, std::int64_t message_id, bool counters);

// Messages of others after the user's last-read one, deleted ones not counted; 0 for non-members.
std::int64_t unread_count(Database& db, std::int64_t chat_id, std::int64_t user_id);

// Distinct http(s) links written in a message's text (HTML), at most `max`, in order.
std::vector<std::string> links_in_text(const std::string& html, std::size_t max);
// Previews belong to the service: the stored ones stay while the text is unchanged (`previous` is the stored
// content, or null for a new message); otherwise those sent are dropped until fetched again.
void keep_own_previews(Json& content, const Json& previous);
// After commit, for plain content whose text changed: fetches previews of its links in the background, stores
// them into the content's `ogp` and tells the members.
void preview_links_after_commit(Ctx& ctx, const Chat& chat, std::int64_t message_id, const Json& content,
                                const Json& previous);

}  // namespace qs
