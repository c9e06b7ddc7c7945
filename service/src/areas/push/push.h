// Push notifications the service sends through the push service, addressed to user names (the external ids
// the client logs in with). Each goes out once the request has committed; the payload is what the client's
// click handler reads, and carries ids and names only, never message contents.
#pragma once

#include "app.h"
#include "areas/chats/chats.h"

#include <cstdint>
#include <string>

namespace qs {

void push_incoming_call(Ctx& ctx, std::int64_t callee_id, const std::string& caller, const std::string& room);
void push_missed_call(Ctx& ctx, std::int64_t callee_id, const std::string& caller);
// A new message of `chat` for a member, unless the member is looking at that chat right now.
void push_new_message(Ctx& ctx, std::int64_t member_id, const Chat& chat, const Json& message_record);
void push_chat_invitation(Ctx& ctx, std::int64_t invitee_id, const Chat& chat);

}  // namespace qs
