// The user's RSA key record (public key, optional private-key copy), wrapped content keys and their rotation,
// and other users' public keys. Key material is stored as given and never interpreted beyond the fingerprint.
#include "areas/keys/keys.h"

#include "areas/areas.h"
#include "json_fields.h"

#include <glib.h>

#include <set>

namespace qs {

namespace {

// Byte limit for each key text: the public key, the private-key copy and every wrapped content
// key.
constexpr std::size_t kMaxKeyText = 64 * 1024;
// Bounds one public-key lookup to at most 1000 names, and so to at most 1000 queries.
constexpr std::size_t kMaxUsersListed = 1000;

// The caller's key record with this id, or 404 (another user's record is not revealed).
std::int64_t own_key(Ctx& ctx) {
  // The query matches both key_id and the caller's user_id. A record that belongs to someone else
  // therefore gives the same 404 as one that does not exist.
  std::int64_t key_id = ctx.id_param("key_id");
  if (!ctx.db.query("SELECT 1 FROM user_keys WHERE key_id = ? AND user_id = ?", key_id, ctx.user().user_id).step())
    throw not_found();
  return key_id;
}

// Accepts the member only when it gets a fingerprint, meaning it parses as a JSON object with
// string `n` and `e`. The error body also maps the member name to a message, so a client can show
// it next to the field.
std::string public_key_member(const Json& body, const char* key) {
  std::string text = req_string(body, key, kMaxKeyText);
  if (public_key_fingerprint(text).empty()) {
    ApiError e = bad_request("`" + std::string(key) + "` must be a public JWK text with `n` and `e`");
    e.body[key] = Json::array({"must be a public JWK text"});
    throw e;
  }
  return text;
}

// Returns "" when the caller has no key record. Saving keys upserts on user_id, so there is at
// most one row to read here.
std::string current_fingerprint(Ctx& ctx) {
  auto s = ctx.db.query("SELECT public_key FROM user_keys WHERE user_id = ?", ctx.user().user_id);
  return s.step() ? public_key_fingerprint(s.text(0)) : std::string();
}

}  // namespace

std::string public_key_fingerprint(const std::string& jwk_text) {
  // Parsing with exceptions turned off means malformed text yields a non-object value, and the
  // function returns "" instead of throwing.
  auto jwk = Json::parse(jwk_text, nullptr, false);
  if (!jwk.is_object() || !jwk.contains("n") || !jwk.contains("e") || !jwk["n"].is_string() || !jwk["e"].is_string())
    return {};
  // Only `n` and `e` are hashed. Other JWK members and formatting do not change the result:
  // {"n":"ab","e":"cd"} hashes the text "ab:cd".
  std::string material = jwk["n"].get<std::string>() + ":" + jwk["e"].get<std::string>();
  // GLib returns lower-case hex. The returned std::string copies it before g_autofree releases the
  // buffer.
  g_autofree char* hex =
      g_compute_checksum_for_string(G_CHECKSUM_SHA256, material.c_str(), static_cast<gssize>(material.size()));
  return hex;
}

void store_participants_keys(Ctx& ctx, const std::string& object_type, const std::string& object_id,
                             const Json& participants_keys) {
  // Rows are written as entries are checked. An error on a later user or key is thrown after the
  // earlier rows have already been run.
  if (!participants_keys.is_object()) throw bad_request("`participants_keys` must be an object");
  for (const auto& [username, map] : participants_keys.items()) {
    auto u = ctx.db.query("SELECT id FROM users WHERE username = ?", username);
    if (!u.step()) throw bad_request("`participants_keys` names an unknown user: " + username);
    if (!map.is_object()) throw bad_request("`participants_keys` entries must be objects");
    for (const auto& [fingerprint, wrapped] : map.items()) {
      // The fingerprint names are not compared with any stored public key. Only the wrapped
      // value's type and size are checked.
      if (!wrapped.is_string() || wrapped.get<std::string>().size() > kMaxKeyText)
        throw bad_request("wrapped keys must be texts");
      // Upserts on (user, object, fingerprint): sending the same map again replaces the wrapped
      // keys instead of adding rows.
      ctx.db.run(
          "INSERT INTO wrapped_keys (user_id, object_type, object_id, fingerprint, symmetric_key) "
          "VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id, object_type, object_id, fingerprint) "
          "DO UPDATE SET symmetric_key = excluded.symmetric_key",
          u.i64(0), object_type, object_id, fingerprint, wrapped.get<std::string>());
    }
  }
}

Json specific_key_map(Database& db, std::int64_t user_id, const std::string& object_type,
                      const std::string& object_id) {
  enum { kFingerprint, kSymmetricKey };
  auto s = db.query(
      "SELECT fingerprint, symmetric_key FROM wrapped_keys WHERE user_id = ? AND object_type = ? AND object_id = ?",
      user_id, object_type, object_id);
  // Holds every fingerprint the user has a wrapped key under for this object. It is an empty
  // object when there are none.
  Json map = Json::object();
  while (s.step()) map[s.text(kFingerprint)] = s.text(kSymmetricKey);
  return map;
}

namespace {

// POST /key/v1/save/ {data: {public_key, private_key}}
Response keys_save(Ctx& ctx) {
  const Json& body = ctx.body();
  if (!body.contains("data") || !body["data"].is_object()) throw bad_request("`data` must be an object");
  const Json& data = body["data"];
  std::string public_key = public_key_member(data, "public_key");
  auto private_key = opt_string(data, "private_key", kMaxKeyText);
  // The upsert on user_id keeps one record per user and keeps its key_id. Saving again replaces
  // both keys but leaves the existing wrapped keys under the old fingerprint. Rotating with
  // re-wrapping is done by keys_symmetric_update.
  ctx.db.run(
      "INSERT INTO user_keys (user_id, public_key, private_key, last_updated) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (user_id) DO UPDATE SET public_key = excluded.public_key, private_key = excluded.private_key, "
      "last_updated = excluded.last_updated",
      ctx.user().user_id, public_key, private_key, now_seconds());
  return Response::ok({{"detail", "Keys saved."}});
}

// GET /key/v1/get/
Response keys_get(Ctx& ctx) {
  enum { kKeyId, kLastUpdated, kPublicKey, kPrivateKey };
  auto s = ctx.db.query("SELECT key_id, last_updated, public_key, private_key FROM user_keys WHERE user_id = ?",
                        ctx.user().user_id);
  Json list = Json::array();
  // The array holds zero or one entries, because each user has at most one record.
  while (s.step()) {
    Json private_key = s.is_null(kPrivateKey) ? Json() : Json(s.text(kPrivateKey));
    list.push_back({{"key_id", s.i64(kKeyId)},
                    {"last_updated", s.i64(kLastUpdated)},
                    {"data", {{"public_key", s.text(kPublicKey)}, {"private_key", private_key}}}});
  }
  return Response::ok(list);
}

// GET /key/v1/delete-private-key/{key_id}/
Response keys_delete_private(Ctx& ctx) {
  // own_key throws its 404 before any row changes. The UPDATE itself then filters only by key_id.
  ctx.db.run("UPDATE user_keys SET private_key = NULL, last_updated = ? WHERE key_id = ?", now_seconds(),
             own_key(ctx));
  return Response::ok({{"detail", "The private key copy was deleted."}});
}

// GET /key/v1/get-symmetric-keys/{key_id}/
Response keys_symmetric_get(Ctx& ctx) {
  // Only the 404 check matters here. The listing is chosen by the fingerprint of the current
  // public key, so wrapped keys stored under any other fingerprint are not returned.
  own_key(ctx);
  enum { kId, kObjectType, kObjectId, kFingerprint, kSymmetricKey };
  auto s = ctx.db.query(
      "SELECT id, object_type, object_id, fingerprint, symmetric_key FROM wrapped_keys "
      "WHERE user_id = ? AND fingerprint = ? ORDER BY id",
      ctx.user().user_id, current_fingerprint(ctx));
  Json keys = Json::array();
  while (s.step()) {
    keys.push_back({{"id", s.i64(kId)},
                    {"object_type", s.text(kObjectType)},
                    {"object_id", s.text(kObjectId)},
                    {"fingerprint", s.text(kFingerprint)},
                    {"symmetric_key", s.text(kSymmetricKey)}});
  }
  return Response::ok({{"keys", keys}});
}

// PATCH /key/v1/update-symmetric-keys/{key_id}/ {keys, new_public_key, new_private_key}
Response keys_symmetric_update(Ctx& ctx) {
  std::int64_t key_id = own_key(ctx);
  const Json& body = ctx.body();
  std::string new_public = public_key_member(body, "new_public_key");
  auto new_private = opt_string(body, "new_private_key", kMaxKeyText);
  if (!body.contains("keys") || !body["keys"].is_array()) throw bad_request("`keys` must be an array");

  // Every content key wrapped for the old key pair must come back re-wrapped, or the user would lose access.
  const std::int64_t uid = ctx.user().user_id;
  // old_fp must be read before the record is overwritten at the end. new_fp comes from a key that
  // public_key_member has already validated.
  const std::string old_fp = current_fingerprint(ctx), new_fp = public_key_fingerprint(new_public);
  // Example with expected {4, 7}: sending ids 4 and 7 passes; sending 4 then 4 fails on the
  // repeat; sending 4 alone fails the count check after the loop.
  std::set<std::int64_t> expected, seen;
  auto s = ctx.db.query("SELECT id FROM wrapped_keys WHERE user_id = ? AND fingerprint = ?", uid, old_fp);
  while (s.step()) expected.insert(s.i64(0));
  for (const auto& record : body["keys"]) {
    if (!record.is_object()) throw bad_request("`keys` elements must be objects");
    std::int64_t id = req_int(record, "id");
    std::string wrapped = req_string(record, "symmetric_key", kMaxKeyText);
    if (!expected.count(id) || !seen.insert(id).second)
      throw bad_request("`keys` holds an unknown or repeated record " + std::to_string(id));
    // The user_id condition keeps the update to the caller's rows, in addition to the expected-set
    // check.
    ctx.db.run("UPDATE wrapped_keys SET symmetric_key = ?, fingerprint = ? WHERE id = ? AND user_id = ?", wrapped,
               new_fp, id, uid);
  }
  // This count check runs after the loop, so the ids that were sent have already been rewritten
  // when a missing id causes the 400.
  if (seen.size() != expected.size()) throw bad_request("`keys` must hold every wrapped key of the old key pair");
  ctx.db.run("UPDATE user_keys SET public_key = ?, private_key = ?, last_updated = ? WHERE key_id = ?", new_public,
             new_private, now_seconds(), key_id);
  return Response::ok({{"detail", "Keys were rotated."}});
}

// POST /key/v1/public/list/users/ {users_list}
Response keys_public_list(Ctx& ctx) {
  const Json& body = ctx.body();
  if (!body.contains("users_list") || !body["users_list"].is_array())
    throw bad_request("`users_list` must be an array of user names");
  // The size is checked before any lookup, which keeps the query count within kMaxUsersListed.
  if (body["users_list"].size() > kMaxUsersListed) throw bad_request("`users_list` is too long");
  Json answer = Json::object();
  for (const auto& name : body["users_list"]) {
    if (!name.is_string()) throw bad_request("`users_list` must be an array of user names");
    // The LEFT JOIN keeps active users who have no key record. Unknown or inactive names match no
    // row and are skipped at the next check.
    auto s = ctx.db.query(
        "SELECT k.public_key FROM users u LEFT JOIN user_keys k ON k.user_id = u.id "
        "WHERE u.username = ? AND u.is_active = 1",
        name.get<std::string>());
    if (!s.step()) continue;
    Json keys = Json::array();
    // The array is empty for a user without keys and holds at most one key otherwise.
    if (!s.is_null(0)) keys.push_back(s.text(0));
    answer[name.get<std::string>()] = keys;
  }
  return Response::ok(answer);
}

}  // namespace

// Every key route needs a logged-in user.
std::vector<Route> key_routes() {
  constexpr Access U = Access::User;
  return {
      general("POST", "/key/v1/save/", U, keys_save),
      general("GET", "/key/v1/get/", U, keys_get),
      general("GET", "/key/v1/delete-private-key/{key_id}/", U, keys_delete_private),
      general("GET", "/key/v1/get-symmetric-keys/{key_id}/", U, keys_symmetric_get),
      general("PATCH", "/key/v1/update-symmetric-keys/{key_id}/", U, keys_symmetric_update),
      general("POST", "/key/v1/public/list/users/", U, keys_public_list),
  };
}

}  // namespace qs
