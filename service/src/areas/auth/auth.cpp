// Registration, login by one-time code or QR code, token validation and refresh, logout.
#include "areas/areas.h"
#include "json_fields.h"
#include "session_auth.h"
#include "verification.h"

#include <algorithm>
#include <regex>
#include <stdexcept>

namespace qs {

namespace {

// Usernames shorter than this need an invitation code, and register_confirm marks an invitation
// used only in that case.
constexpr std::size_t kMinUsernameWithoutInvitation = 3;
const char* kNoUserEmail = "There are no users with that e-mail address.";
const char* kNoUserPhone = "There are no users with that phone number.";

// Trims and upper-cases every byte, so " ab-12 " and "AB-12" name the same invitation; the
// unsigned char cast keeps std::toupper defined for bytes above 127.
std::string normalise_invitation(const std::string& code) {
  std::string out = trim(code);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

// True only when the normalised code exists and no user has claimed it yet.
bool invitation_usable(Database& db, const std::string& code) {
  auto s = db.query("SELECT 1 FROM invitations WHERE code = ? AND used_by IS NULL", normalise_invitation(code));
  return s.step();
}

bool username_taken(Database& db, const std::string& username) {
  return db.query("SELECT 1 FROM users WHERE username = ?", username).step();
}

// An address counts as taken when it is some user's main e-mail or a verified extra contact; an
// unverified extra contact does not block it.
bool email_taken(Database& db, const std::string& email) {
  return db.query("SELECT 1 FROM users WHERE main_email = ? UNION SELECT 1 FROM extra_contacts "
                  "WHERE kind = 'email' AND value = ? AND is_verified = 1",
                  email, email)
      .step();
}

bool phone_taken(Database& db, const std::string& phone) {
  return db.query("SELECT 1 FROM users WHERE main_phone = ? UNION SELECT 1 FROM extra_contacts "
                  "WHERE kind = 'phone' AND value = ? AND is_verified = 1",
                  phone, phone)
      .step();
}

// The pending account carried through the verification payload from register_start to
// register_confirm; register_start sets exactly one of email and phone.
struct Registration {
  std::string username;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> access_code;
};

// Checks everything a new account needs; used when the code is requested and again when it is confirmed.
void check_registration(Database& db, const Registration& r) {
  // The pattern admits only lower-case letters, so callers lower-case the username first; a one or
  // two character name passes here and meets the invitation rule further down.
  static const std::regex allowed("^[a-z0-9_.]{1,32}$");
  if (!std::regex_match(r.username, allowed))
    throw non_field_error("A username may only contain letters, digits, dots and underscores (at most 32).");
  if (r.email) {
    if (!valid_email(*r.email)) throw field_error("email", "Enter a valid email address.");
    if (email_taken(db, *r.email)) throw field_error("email", "A user with this email address already exists.");
  }
  if (r.phone) {
    // Phone errors carry a non-field message plus a "phone" member in the body, whereas e-mail
    // errors are plain field errors.
    if (!valid_phone(*r.phone)) {
      ApiError e = non_field_error("Enter a valid phone number.");
      e.body["phone"] = Json::array({"Enter a valid phone number."});
      throw e;
    }
    if (phone_taken(db, *r.phone)) {
      ApiError e = non_field_error("A user with this phone number already exists.");
      e.body["phone"] = Json::array({"A user with this phone number already exists."});
      throw e;
    }
  }
  if (r.access_code && !invitation_usable(db, *r.access_code))
    throw non_field_error("The invitation code is not valid.");
  // Example: "ab" without an access_code fails here, "ab" with a usable code passes, and "abc"
  // needs no code at all.
  if (r.username.size() < kMinUsernameWithoutInvitation && !r.access_code)
    throw non_field_error("A username shorter than 3 characters needs an invitation code.");
  if (username_taken(db, r.username)) throw non_field_error("A user with that username already exists.");
}

// The invitation is stored already normalised, so register_confirm can match the invitations row
// by plain equality.
Json registration_payload(const Registration& r) {
  Json p = {{"username", r.username}};
  if (r.email) p["main_email"] = *r.email;
  if (r.phone) p["main_phone"] = *r.phone;
  if (r.access_code) p["access_code"] = normalise_invitation(*r.access_code);
  return p;
}

// Reverses registration_payload; a missing username becomes an empty string, which
// check_registration rejects through its pattern.
Registration registration_from_payload(const Json& p) {
  Registration r;
  r.username = p.value("username", "");
  if (p.contains("main_email")) r.email = p["main_email"].get<std::string>();
  if (p.contains("main_phone")) r.phone = p["main_phone"].get<std::string>();
  if (p.contains("access_code")) r.access_code = p["access_code"].get<std::string>();
  return r;
}

// The address a login code goes to, and the account it belongs to.
struct LoginKind {
  // True selects lower-casing and e-mail validation; false selects phone validation with trimming
  // only.
  bool email;
  // Passed both to start_verification and to consume_code_from_body, so the request and confirm
  // steps of one login kind use the same purpose.
  const char* purpose;
  const char* field;      // error field for a malformed address
  const char* invalid;
  const char* no_user;
  const char* sql;        // finds the active account by main or verified extra contact
};

// ?1 is bound once and used twice, so the address matches either the main e-mail or a verified
// extra e-mail of an active user.
const LoginKind kEmailLogin{true, "login-email", "email", "Enter a valid email address.", kNoUserEmail,
                            "SELECT id FROM users WHERE is_active = 1 AND (main_email = ?1 OR id IN "
                            "(SELECT user_id FROM extra_contacts WHERE kind = 'email' AND value = ?1 "
                            "AND is_verified = 1))"};
const LoginKind kPhoneLogin{false, "login-phone", "phone", "Enter a valid phone number.", kNoUserPhone,
                            "SELECT id FROM users WHERE is_active = 1 AND (main_phone = ?1 OR id IN "
                            "(SELECT user_id FROM extra_contacts WHERE kind = 'phone' AND value = ?1 "
                            "AND is_verified = 1))"};

Response login_request(Ctx& ctx, const LoginKind& kind) {
  auto data = opt_string(ctx.body(), "data");
  // A missing "data" member becomes an empty address, which then fails validation with the field
  // error rather than a missing-member error.
  std::string address = data ? trim(*data) : std::string();
  if (kind.email) address = lower(address);
  bool valid = kind.email ? valid_email(address) : valid_phone(address);
  if (!valid) throw field_error(kind.field, kind.invalid);
  auto s = ctx.db.query(kind.sql, address);
  if (!s.step()) throw non_field_error(kind.no_user);
  std::int64_t user_id = s.i64(0);
  // The user id found here is stored with the verification, so login_confirm opens the session for
  // it without looking the address up again.
  return Response::ok({{"verify_id", start_verification(ctx, kind.purpose, address, user_id)}});
}

Response login_confirm(Ctx& ctx, const LoginKind& kind) {
  const Json& body = ctx.body();
  SessionInfo info;
  info.name = opt_string(body, "session_name").value_or("");
  info.device_id = opt_string(body, "device_id").value_or("");
  info.is_safe_login = opt_bool(body, "is_safe_login").value_or(false);
  Verification v = consume_code_from_body(ctx, kind.purpose);
  // Checked again after the code is consumed, since the account may have been deactivated between
  // request and confirm.
  auto active = ctx.db.query("SELECT 1 FROM users WHERE id = ? AND is_active = 1", v.user_id);
  if (!active.step()) throw non_field_error(kind.no_user);
  return Response::ok(open_session(ctx, v.user_id, info));
}

}  // namespace

// The code is normalised before the pattern check, so "ab_1" is stored as "AB_1"; a malformed or
// duplicate code throws std::invalid_argument rather than an API error.
std::string store_invitation(Database& db, const std::string& code) {
  static const std::regex allowed("^[A-Z0-9_-]{3,32}$");
  std::string normal = normalise_invitation(code);
  if (!std::regex_match(normal, allowed))
    throw std::invalid_argument("an invitation code has 3 to 32 letters, digits, '-' or '_'");
  if (db.query("SELECT 1 FROM invitations WHERE code = ?", normal).step())
    throw std::invalid_argument("the invitation code " + normal + " exists already");
  db.run("INSERT INTO invitations (code, created_at) VALUES (?, ?)", normal, now_seconds());
  return normal;
}

namespace {

// POST /auth/v1/register/ {username, main_email | main_phone, access_code}
Response register_start(Ctx& ctx) {
  const Json& body = ctx.body();
  Registration r;
  r.username = lower(trim(req_string(body, "username")));
  // A leading '@' is dropped after trimming and lower-casing, so " @Bob " becomes "bob".
  if (!r.username.empty() && r.username[0] == '@') r.username.erase(0, 1);
  if (auto email = opt_string(body, "main_email")) r.email = lower(trim(*email));
  if (auto phone = opt_string(body, "main_phone")) r.phone = trim(*phone);
  // A blank access code counts as absent, so a short username with only spaces as its code still
  // fails the invitation rule.
  if (auto code = opt_string(body, "access_code"); code && !trim(*code).empty()) r.access_code = *code;
  // Both given or both missing are refused; the verification target is whichever one is present.
  if (r.email.has_value() == r.phone.has_value())
    throw non_field_error("Give either main_email or main_phone.");
  check_registration(ctx.db, r);
  std::string target = r.email ? *r.email : *r.phone;
  // User id 0 marks a verification with no account yet; the whole registration travels in the
  // payload instead.
  return Response::ok({{"verify_id", start_verification(ctx, "register", target, 0, registration_payload(r))}});
}

// POST /auth/v1/register/resend/ {verify_id}
Response register_resend(Ctx& ctx) {
  std::string verify_id = req_string(ctx.body(), "verify_id");
  auto v = find_verification(ctx, verify_id, "register");
  if (!v) throw bad_request("Unknown or finished registration.");
  // The old verification is marked consumed before a new one starts for the same target and
  // payload, retiring the old verify_id.
  ctx.db.run("UPDATE verifications SET consumed = 1 WHERE id = ?", verify_id);
  return Response::ok({{"verify_id", start_verification(ctx, "register", v->target, 0, v->payload)}});
}

// POST /auth/v1/register/confirm/ {verify_id, verify_token, session, device_id}
Response register_confirm(Ctx& ctx) {
  const Json& body = ctx.body();
  SessionInfo info;
  info.name = opt_string(body, "session").value_or("");
  info.device_id = opt_string(body, "device_id").value_or("");
  Verification v = consume_code_from_body(ctx, "register");
  Registration r = registration_from_payload(v.payload);
  check_registration(ctx.db, r);  // someone may have taken the name or address meanwhile
  ctx.db.run("INSERT INTO users (username, main_email, main_phone, date_joined) VALUES (?, ?, ?, ?)", r.username,
             r.email, r.phone, now_seconds());
  std::int64_t user_id = ctx.db.last_insert_id();
  // The used_by IS NULL guard keeps a code that another user claimed meanwhile from being
  // overwritten; access_code here is already normalised by registration_payload.
  if (r.access_code && r.username.size() < kMinUsernameWithoutInvitation) {
    ctx.db.run("UPDATE invitations SET used_by = ?, used_at = ? WHERE code = ? AND used_by IS NULL", user_id,
               now_seconds(), *r.access_code);
  }
  return Response::ok(open_session(ctx, user_id, info));
}

// POST /auth/v1/login-email/ {data}
Response login_email(Ctx& ctx) { return login_request(ctx, kEmailLogin); }
// POST /auth/v1/login-phone/ {data}
Response login_phone(Ctx& ctx) { return login_request(ctx, kPhoneLogin); }
// POST /auth/v1/login-email/confirm/ {verify_id, verify_token, session_name, device_id, is_safe_login}
Response login_email_confirm(Ctx& ctx) { return login_confirm(ctx, kEmailLogin); }
// POST /auth/v1/login-phone/confirm/ {verify_id, verify_token, session_name, device_id, is_safe_login}
Response login_phone_confirm(Ctx& ctx) { return login_confirm(ctx, kPhoneLogin); }

// POST /auth/v1/login-qr/ {client_id, session_name, device_id}
Response login_qr(Ctx& ctx) {
  const Json& body = ctx.body();
  std::string client_id = req_string(body, "client_id");
  SessionInfo info;
  info.name = req_string(body, "session_name");
  info.device_id = req_string(body, "device_id");
  Json tokens = open_session(ctx, ctx.user().user_id, info);
  // Single-threaded: the new device cannot use the tokens before this request has committed.
  if (!ctx.app.hub.deliver_qr_login(client_id, tokens)) throw not_found("No device is waiting for this QR code.");
  return Response::ok({{"detail", "Login request was successful."}});
}

// GET /auth/v1/token/validate/
Response token_validate(Ctx& ctx) {
  // Besides answering, a valid token updates the session's last-seen time and remote address.
  ctx.db.run("UPDATE sessions SET last_online = ?, ip = ? WHERE id = ?", now_seconds(), ctx.req.remote_ip,
             ctx.user().session_id);
  return Response::ok({{"detail", "Token is valid."}});
}

// POST /auth/v1/token/refresh/ {refresh}
Response token_refresh(Ctx& ctx) {
  std::string token = req_string(ctx.body(), "refresh", 4096);
  auto claims = ctx.app.signer.verify(token);
  // Anything that fails verification, is not of type refresh, or lacks an integer sid or a string
  // jti answers 401 with no detail.
  if (!claims || claims->value("typ", "") != "refresh" || !(*claims)["sid"].is_number_integer() ||
      !(*claims)["jti"].is_string())
    throw unauthorized();
  enum { kUserId, kRefreshJti };
  auto s = ctx.db.query(
      "SELECT s.user_id, s.refresh_jti FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.id = ? AND u.is_active = 1",
      (*claims)["sid"].get<std::int64_t>());
  // The presented jti must equal the session's stored one, compared in constant time, and the
  // session's user must still be active.
  if (!s.step() || !constant_time_equal(s.text(kRefreshJti), (*claims)["jti"].get<std::string>()))
    throw unauthorized();
  std::int64_t user_id = s.i64(kUserId);
  std::int64_t session_id = (*claims)["sid"].get<std::int64_t>();
  // The new jti rotates the refresh token: once stored, the token just presented no longer
  // matches, so each refresh token works only once.
  std::string next = random_hex(16);
  ctx.db.run("UPDATE sessions SET refresh_jti = ?, last_online = ?, ip = ? WHERE id = ?", next, now_seconds(),
             ctx.req.remote_ip, session_id);
  return Response::ok(issue_tokens(ctx.app, user_id, session_id, next));
}

// DELETE /auth/v1/logout/
Response logout(Ctx& ctx) {
  close_sessions(ctx, ctx.user().user_id, ctx.user().session_id, std::nullopt);
  return Response::ok({{"detail", "Logged out."}});
}

}  // namespace

// Login by QR, token validation and logout need a signed-in user; every other route is public,
// refresh included because it carries its own token.
std::vector<Route> auth_routes() {
  constexpr Access P = Access::Public;
  constexpr Access U = Access::User;
  return {
      general("POST", "/auth/v1/register/", P, register_start),
      general("POST", "/auth/v1/register/resend/", P, register_resend),
      general("POST", "/auth/v1/register/confirm/", P, register_confirm),
      general("POST", "/auth/v1/login-email/", P, login_email),
      general("POST", "/auth/v1/login-phone/", P, login_phone),
      general("POST", "/auth/v1/login-email/confirm/", P, login_email_confirm),
      general("POST", "/auth/v1/login-phone/confirm/", P, login_phone_confirm),
      general("POST", "/auth/v1/login-qr/", U, login_qr),
      general("GET", "/auth/v1/token/validate/", U, token_validate),
      general("POST", "/auth/v1/token/refresh/", P, token_refresh),
      general("DELETE", "/auth/v1/logout/", U, logout),
  };
}

}  // namespace qs
