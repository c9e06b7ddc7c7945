/*
 * Stores one-time codes in the verifications table and enforces their limits. start_verification
 * checks the failure and send windows and marks older unconsumed codes for the same target,
 * purpose and user as consumed. It stores the new code only as a keyed digest bound to its id, and
 * after commit counts the send and hands the code to app.outbox. consume_code reads the row,
 * refuses it when it is consumed, expired or out of attempts, then compares digests. A wrong code
 * records a failure and an attempt after rollback, since the thrown error discards the
 * transaction. Apart from the per-address lockout, every failure gives the same message.
 */
#include "verification.h"

#include "json_fields.h"

#include <algorithm>

namespace qs {

namespace {
constexpr std::size_t kCodeLength = 6;
const char* kIncorrect = "Incorrect validation code.";

std::string code_digest(App& app, const std::string& verify_id, const std::string& code) {
  // The id is part of the digested text, so the same code under another verification has a
  // different digest.
  return app.signer.digest("code:" + verify_id + ":" + code);
}

// For example, 1 gives "1 second." and 45 gives "45 seconds.".
std::string in_seconds(std::int64_t seconds) { return std::to_string(seconds) + (seconds == 1 ? " second." : " seconds."); }

// Too many wrong codes for this address end every use of codes for it until the window has moved on.
void check_failures(App& app, const std::string& target, std::int64_t now) {
  // A truthy wait means the address has reached code_failures_per_address in its window. That wait
  // goes into both the message and the 429.
  if (auto wait = app.code_limits.failures_for_address.wait_for(target, app.config.code_failures_per_address, now))
    throw too_many_requests("Too many wrong codes were entered for this address. Try again in " + in_seconds(wait),
                            wait);
}

// The checks run in this order: wrong codes for the target, codes sent to the target, then codes
// requested from the client IP. The first limit reached decides the message.
void check_send_allowed(Ctx& ctx, const std::string& target, std::int64_t now) {
  App& app = ctx.app;
  check_failures(app, target, now);
  if (auto wait = app.code_limits.sends_to_address.wait_for(target, app.config.code_sends_per_address, now))
    throw too_many_requests("Too many codes were sent to this address. Try again in " + in_seconds(wait), wait);
  if (auto wait = app.code_limits.sends_by_client.wait_for(ctx.req.remote_ip, app.config.code_sends_per_client, now))
    throw too_many_requests("Too many codes were requested from this device. Try again in " + in_seconds(wait),
                            wait);
}
}  // namespace

std::string normalise_code(const std::string& code) {
  std::string out = trim(code);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

std::string start_verification(Ctx& ctx, const std::string& purpose, const std::string& target,
                               std::int64_t user_id, const Json& payload) {
  const std::int64_t now = now_seconds();
  check_send_allowed(ctx, target, now);
  // Only the newest code of a request works: older ones for the same address and purpose end here.
  ctx.db.run(
      "UPDATE verifications SET consumed = 1 WHERE target = ? AND purpose = ? AND COALESCE(user_id, 0) = ? "
      "AND consumed = 0",
      target, purpose, user_id);
  // The id is 32 hex digits, and the code is 6 symbols from random_code.
  std::string id = random_hex(16);
  std::string code = random_code(kCodeLength);
  // A user_id of 0 is stored as NULL, which the COALESCE(user_id, 0) in the earlier UPDATE matches
  // again as 0.
  ctx.db.run(
      "INSERT INTO verifications (id, purpose, target, user_id, code_hash, expires_at, payload, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      id, purpose, target, user_id ? std::optional<std::int64_t>(user_id) : std::nullopt,
      code_digest(ctx.app, id, code), now + ctx.app.config.code_ttl, payload.dump(), now);
  App& app = ctx.app;
  // Everything except app is captured by value. The send counters grow and the code is delivered
  // only after commit, so a failed request neither counts nor sends.
  ctx.after_commit([&app, target, code, purpose, client = ctx.req.remote_ip, now] {
    app.code_limits.sends_to_address.add(target, now);
    app.code_limits.sends_by_client.add(client, now);
    app.outbox.deliver(target, code, purpose);
  });
  return id;
}

std::optional<Verification> find_verification(Ctx& ctx, const std::string& verify_id, const std::string& purpose) {
  enum { kId, kPurpose, kTarget, kUserId, kPayload };
  auto s = ctx.db.query(
      "SELECT id, purpose, target, COALESCE(user_id, 0), payload FROM verifications "
      "WHERE id = ? AND purpose = ? AND consumed = 0",
      verify_id, purpose);
  if (!s.step()) return std::nullopt;
  // A malformed payload becomes a discarded JSON value rather than an exception.
  return Verification{s.text(kId), s.text(kPurpose), s.text(kTarget), s.i64(kUserId),
                      Json::parse(s.text(kPayload), nullptr, false)};
}

Verification consume_code(Ctx& ctx, const std::string& verify_id, const std::string& code,
                          const std::string& purpose) {
  enum { kCodeHash, kExpiresAt, kAttempts, kConsumed, kTarget };
  // consumed is not filtered in this query, so a used code reaches the same failure as a wrong one
  // after check_failures.
  auto s = ctx.db.query(
      "SELECT code_hash, expires_at, attempts, consumed, target FROM verifications WHERE id = ? AND purpose = ?",
      verify_id, purpose);
  if (!s.step()) throw non_field_error(kIncorrect);
  const std::int64_t now = now_seconds();
  const std::string target = s.text(kTarget);
  // The lockout is checked before the code, so once the limit is reached even a correct code fails
  // with 429.
  check_failures(ctx.app, target, now);
  const bool usable =
      s.i64(kConsumed) == 0 && s.i64(kExpiresAt) > now && s.i64(kAttempts) < ctx.app.config.code_attempts;
  if (!usable) throw non_field_error(kIncorrect);
  if (!constant_time_equal(s.text(kCodeHash), code_digest(ctx.app, verify_id, normalise_code(code)))) {
    App& app = ctx.app;
    // The throw below rolls the transaction back, so the failure count and the attempts update run
    // after rollback through app.db. Written through ctx.db they would be lost.
    ctx.after_rollback([&app, verify_id, target, now] {
      app.code_limits.failures_for_address.add(target, now);
      app.db.run("UPDATE verifications SET attempts = attempts + 1 WHERE id = ?", verify_id);
    });
    throw non_field_error(kIncorrect);
  }
  // consumed is set inside the request's transaction, so if the request fails later the code stays
  // usable.
  ctx.db.run("UPDATE verifications SET consumed = 1 WHERE id = ?", verify_id);
  enum { kConsumedTarget, kConsumedUserId, kConsumedPayload };
  // The row is read again after the update, and only its target, user and payload are used.
  auto d = ctx.db.query("SELECT target, COALESCE(user_id, 0), payload FROM verifications WHERE id = ?", verify_id);
  d.step();
  return Verification{verify_id, purpose, d.text(kConsumedTarget), d.i64(kConsumedUserId),
                      Json::parse(d.text(kConsumedPayload), nullptr, false)};
}

}  // namespace qs

namespace qs {

// verify_token holds the code as typed; consume_code normalises it before comparing.
Verification consume_code_from_body(Ctx& ctx, const std::string& purpose) {
  const Json& body = ctx.body();
  std::string verify_id = req_string(body, "verify_id");
  std::string code = req_string(body, "verify_token");
  return consume_code(ctx, verify_id, code, purpose);
}

}  // namespace qs
