// Members of request bodies that name users of a chat: `participants` and `participants_keys`.
#include "areas/chats/chats.h"

#include "areas/keys/keys.h"
#include "areas/users/user_view.h"
#include "json_fields.h"

#include <algorithm>
#include <set>

namespace qs {

namespace {

// Checked against the raw array size before any lookup, so repeated names count toward the limit.
constexpr std::size_t kMaxNamedUsers = 1000;
constexpr std::size_t kFingerprintLength = 64;  // lower-case hex SHA-256
// Upper bound in bytes on each wrapped key text.
constexpr std::size_t kMaxWrappedKey = 16 * 1024;

// Exactly 64 characters from 0-9 and a-f; upper-case hex is refused.
bool is_fingerprint(const std::string& text) {
  return text.size() == kFingerprintLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Returns an empty list when the member is absent or null, so callers decide whether that is
// allowed. It throws on a non-array, on more than kMaxNamedUsers entries, on a non-string entry,
// or on a name active_user_id does not resolve. The error echoes at most 64 characters of that
// name.
std::vector<NamedUser> named_users(Database& db, const Json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_array()) throw member_error(field, "must be an array of user names");
  if (it->size() > kMaxNamedUsers) throw member_error(field, "names too many users");
  std::vector<NamedUser> users;
  std::set<std::int64_t> seen;
  for (const auto& name : *it) {
    if (!name.is_string()) throw member_error(field, "must be an array of user names");
    const auto& username = name.get_ref<const std::string&>();
    auto id = active_user_id(db, username);
    if (!id) throw member_error(field, "names an unknown user: " + username.substr(0, 64));
    // Repeats collapse by user id and the first occurrence keeps its place: ["ann", "bob", "ann"]
    // gives ann, bob.
    if (seen.insert(*id).second) users.push_back({*id, username});
  }
  return users;
}

// Throws on the first user for whom has_blocked(user, caller) holds. Nothing is written before it.
void refuse_blocked_by(Ctx& ctx, const std::vector<NamedUser>& users) {
  for (const auto& u : users)
    if (has_blocked(ctx.db, u.id, ctx.user().user_id))
      throw member_error("participants", u.username + " does not accept chats from you");
}

// Checks every user's entry first and stores only after all checks pass, so a body refused at any
// step stores no keys.
void store_checked_keys(Ctx& ctx, const Json& body, const std::vector<NamedUser>& users, const Chat& chat,
                        const char* object_type) {
  auto it = body.find("participants_keys");
  if (it == body.end() || it->is_null()) throw member_error("participants_keys", "is required for a secure chat");
  if (!it->is_object()) throw member_error("participants_keys", "must be an object from user name to wrapped keys");
  for (const auto& u : users) {
    auto entry = it->find(u.username);
    if (entry == it->end()) throw member_error("participants_keys", "has no wrapped key for " + u.username);
    if (!entry->is_object() || entry->empty())
      throw member_error("participants_keys", "must map " + u.username + " to {fingerprint: wrapped key}");
    // Each entry maps key fingerprints to wrapped key texts and needs at least one pair.
    for (const auto& [fingerprint, wrapped] : entry->items()) {
      if (!is_fingerprint(fingerprint))
        throw member_error("participants_keys", "keys of " + u.username + " must be named by 64 hex characters");
      if (!wrapped.is_string() || wrapped.get_ref<const std::string&>().empty() ||
          wrapped.get_ref<const std::string&>().size() > kMaxWrappedKey)
        throw member_error("participants_keys", "wrapped keys must be non-empty texts");
    }
  }
  // Every user was found above, so a larger object must hold extra names. With users ann and bob,
  // keys for ann, bob and cat give 3 ≠ 2 and are refused.
  if (it->size() != users.size()) throw member_error("participants_keys", "names users who are not being added");
  store_participants_keys(ctx, object_type, chat.id_text, *it);
}

// A null member counts as absent and passes.
void refuse_keys_for_plain_chat(const Json& body) {
  auto it = body.find("participants_keys");
  if (it != body.end() && !it->is_null()) throw member_error("participants_keys", "is only for a secure chat");
}

}  // namespace qs
