// What the other areas show of a user: looking a user up by name, and the display name and avatar that
// participant, invitation, message and blocked-user records carry.
#pragma once

#include "app.h"

#include <optional>
#include <string>

namespace qs {

struct UserSummary {
  std::string username;
  Json user_data;  // {fullname, avatar}
};

// The id of the active user with this name.
std::optional<std::int64_t> active_user_id(Database& db, const std::string& username);
// First, third and last name, blank parts left out, joined by single spaces.
std::string full_name(const std::optional<std::string>& first, const std::optional<std::string>& third,
                      const std::optional<std::string>& last);
UserSummary user_summary(Database& db, std::int64_t user_id);
// True when `user_id` has blocked `other_id`.
bool has_blocked(Database& db, std::int64_t user_id, std::int64_t other_id);

}  // namespace qs
