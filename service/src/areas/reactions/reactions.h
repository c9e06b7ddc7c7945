// Reactions to messages: the catalogue the service defines, and each user's one reaction per message.
#pragma once

#include "app.h"

namespace qs {

// The reactions on a message, one entry per emoji in the order they were first chosen:
// [{emoji: {emoji}, reaction_id, count, is_my}], `is_my` for `viewer`.
Json reaction_summary(Database& db, std::int64_t message_id, std::int64_t viewer);

}  // namespace qs
