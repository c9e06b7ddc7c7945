// Key records and wrapped content keys, for the key endpoints and for areas that keep encrypted records
// (chats, blogs): they hand in `participants_keys` and answer each user's `specific_key` map.
#pragma once

#include "app.h"

#include <string>

namespace qs {

// Lower-case hex SHA-256 of "<n>:<e>" of a public JWK text; "" when the text is not such a JWK.
std::string public_key_fingerprint(const std::string& jwk_text);

// Stores {user name: {fingerprint: wrapped key}} for one encrypted object; unknown users are a 400.
void store_participants_keys(Ctx& ctx, const std::string& object_type, const std::string& object_id,
                             const Json& participants_keys);

// The caller-specific map {fingerprint: wrapped key} of one encrypted object.
Json specific_key_map(Database& db, std::int64_t user_id, const std::string& object_type,
                      const std::string& object_id);

}  // namespace qs
