// Badge counters per user. Areas that change what a user has not seen call these; the user's `counters`
// channel gets the new record once the request has committed.
#pragma once

#include "app.h"

#include <string>

namespace qs {

bool is_counter_name(const std::string& name);
Json counters_record(Database& db, std::int64_t user_id);
void add_to_counter(Ctx& ctx, std::int64_t user_id, const std::string& name, std::int64_t delta);
// Sends the user's current record on the `counters` channel after commit.
void announce_counters(Ctx& ctx, std::int64_t user_id);

}  // namespace qs
