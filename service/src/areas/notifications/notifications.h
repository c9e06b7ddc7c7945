// The in-application inbox: notification records stored per recipient. Other areas create them through the
// functions below; each one also sends the recipient's counters record once the request has committed.
#pragma once

#include "app.h"
#include "areas/chats/chats.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qs {

// What a notification is about, beyond its recipient. A notification goes with the chat, chat invitation or
// message it names; comment and event ids let their areas clear them.
struct NotificationSubject {
  std::optional<std::int64_t> chat_id;
  std::optional<std::int64_t> chat_invitation_id;
  std::optional<std::int64_t> message_id;
  std::optional<std::int64_t> comment_id;
  std::optional<std::int64_t> event_id;
};

// Stores one notification of `type` (chat_invite, blog_invite, event_invite, chat_message, comment, event,
// call) for `user_id`. `source` is the record's source object; for the chat kinds the chat's name, avatar and
// kind are added when the record is read, so they stay current. Unknown types are a programming error.
void add_notification(Ctx& ctx, std::int64_t user_id, const std::string& type, const Json& source,
                      const NotificationSubject& subject);

// A `chat_message` notification of a message just stored in `chat` for each of `recipients` except its author
// and those who muted the chat. The content is kept exactly as sent (an encrypted wrapper stays encrypted);
// plain contents that the inbox never shows (action lines, forwards, empty contents) notify nobody.
void notify_chat_message(Ctx& ctx, const Chat& chat, const Json& message_record,
                         const std::vector<std::int64_t>& recipients);

// The `chat_invite` notification of a new invitation into `chat` for its invitee. It is removed with the
// invitation, however that ends (accepted, rejected, cancelled, the chat deleted).
void notify_chat_invitation(Ctx& ctx, const Chat& chat, std::int64_t invitation_id, std::int64_t invitee);

// Drops the user's notifications about the chat's messages (after leaving it or being removed from it).
void forget_chat_messages(Ctx& ctx, const Chat& chat, std::int64_t user_id);

// The number of notifications the user holds: the counters record's `notifications`.
std::int64_t notification_count(Database& db, std::int64_t user_id);

}  // namespace qs
