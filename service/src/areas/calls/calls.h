// Calls as other areas see them: a call is named by its meeting room, started by its caller, and joined by
// the users invited into it. Only its participants read or change it.
#pragma once

#include "app.h"
#include "areas/chats/chats.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qs {

// An incoming call rings (is listed for the incoming-call poll) this long after its callee was invited; a
// caller that vanished without ending the call must not bring the callee back to it for ever.
inline constexpr std::int64_t kRingSeconds = 60;

// The room name in `field` of a request body; 400 unless it is a usable room name.
std::string room_name_member(const Json& body, const char* field);

// The caller starts the call of `room`, or, when it exists and the caller takes part in it, brings
// `invitees` into it (again, when they had declined or left). 403 for a call the caller is not part of.
// Yields the call id.
std::int64_t invite_to_call(Ctx& ctx, const std::string& room, const std::vector<NamedUser>& invitees);

// The call record as `viewer` (a participant) reads it.
Json call_record(Database& db, std::int64_t call_id, std::int64_t viewer);

}  // namespace qs
