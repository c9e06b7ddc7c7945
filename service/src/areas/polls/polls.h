// Polls of a chat as the message area sees them: the live poll on the message that announces it, and the
// link between a poll and that message.
#pragma once

#include "app.h"
#include "areas/chats/chats.h"

namespace qs {

// The poll announced by the message, as `viewer` reads it (their `voted_for`); null when the message
// announces no poll, or its poll was deleted.
Json message_poll(Database& db, std::int64_t message_id, std::int64_t viewer);

// A new message names the poll it announces by the body's `poll` (the only way for encrypted content) or
// its plain content's `poll`. That poll must be the caller's own, of this chat, not deleted and not yet
// announced; it then belongs to the message. A message that names no poll is left alone.
void link_poll_announcement(Ctx& ctx, const Chat& chat, std::int64_t message_id, const Json& body,
                            const Json& content);

}  // namespace qs
