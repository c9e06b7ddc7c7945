// Sessions and the tokens tied to them: issuing at login, checking bearer tokens, rotating refresh tokens.
#pragma once

#include "app.h"

#include <optional>
#include <string>

namespace qs {

struct SessionInfo {
  std::string name;
  std::string device_id;
  bool is_safe_login = false;
};

// Opens a session for the user and answers {access, refresh, enterprise_token}.
Json open_session(Ctx& ctx, std::int64_t user_id, const SessionInfo& info);
// Signs a fresh token set for an existing session whose refresh id is `refresh_jti`.
Json issue_tokens(App& app, std::int64_t user_id, std::int64_t session_id, const std::string& refresh_jti);
// An access (or enterprise) token of a live session of an active user.
std::optional<Caller> authenticate_token(App& app, const std::string& token);
std::optional<Caller> authenticate_request(App& app, const Request& req);
// Deletes the user's sessions (only `only` when given, all but `except` when given) and, after commit,
// ends their realtime connections.
void close_sessions(Ctx& ctx, std::int64_t user_id, std::optional<std::int64_t> only,
                    std::optional<std::int64_t> except);

}  // namespace qs
