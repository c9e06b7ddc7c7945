// The caller's own account: profile record and its edits, extra e-mails and phones, digital-ID records,
// screen reports, deactivation.
#include "areas/areas.h"
#include "json_fields.h"
#include "session_auth.h"
#include "verification.h"

#include <glib.h>

#include <regex>

namespace qs {

namespace {

// Formats Unix seconds as UTC in ISO 8601 with a trailing Z; for example, 0 gives
// "1970-01-01T00:00:00Z".
std::string iso_time(std::int64_t unix_seconds) {
  g_autoptr(GDateTime) t = g_date_time_new_from_unix_utc(unix_seconds);
  g_autofree char* text = g_date_time_format(t, "%Y-%m-%dT%H:%M:%SZ");
  return text;
}

// The enum gives column indexes, so it must follow the SELECT list order exactly. The EXISTS
// subquery yields 1 when the user has any specialist card. A missing user row is 404, and user()
// throws before the query runs when there is no caller.
Json account_record(Ctx& ctx) {
  enum {
    kUsername, kDateJoined, kTimezone, kWeekStart, kIsPremium, kShowedOnboarding, kType, kAvatar, kCustomStatus,
    kFirstName, kLastName, kThirdName, kMainEmail, kMainPhone, kIsPublicAccount, kIsAllowedDirectChats,
    kIsSpecialist
  };
  auto s = ctx.db.query(
      "SELECT username, date_joined, timezone, week_start, is_premium, showed_onboarding, type, avatar, "
      "custom_status, first_name, last_name, third_name, main_email, main_phone, is_public_account, "
      "is_allowed_direct_chats, EXISTS (SELECT 1 FROM specialist_cards c WHERE c.user_id = users.id) "
      "FROM users WHERE id = ?",
      ctx.user().user_id);
  if (!s.step()) throw not_found();
  // Nullable text columns become JSON null rather than an empty string.
  auto opt = [&](int col) { return s.is_null(col) ? Json() : Json(s.text(col)); };
  // Flag columns become booleans by comparing them with zero; week_start and type stay numbers.
  return {{"username", s.text(kUsername)},
          {"date_joined", iso_time(s.i64(kDateJoined))},
          {"timezone", s.text(kTimezone)},
          {"week_start", s.i64(kWeekStart)},
          {"is_premium", s.i64(kIsPremium) != 0},
          {"showed_onboarding", s.i64(kShowedOnboarding) != 0},
          {"type", s.i64(kType)},
          {"avatar", opt(kAvatar)},
          {"custom_status", opt(kCustomStatus)},
          {"first_name", opt(kFirstName)},
          {"last_name", opt(kLastName)},
          {"third_name", opt(kThirdName)},
          {"main_email", opt(kMainEmail)},
          {"main_phone", opt(kMainPhone)},
          {"is_public_account", s.i64(kIsPublicAccount) != 0},
          {"is_allowed_direct_chats", s.i64(kIsAllowedDirectChats) != 0},
          {"is_specialist", s.i64(kIsSpecialist) != 0}};
}

// Editable fields: the body member, how it is checked, and the fixed statement that stores it.
enum class FieldType { Name, Avatar, Timezone, WeekStart, Flag };
struct EditableField {
  const char* member;
  FieldType type;
  const char* sql;
};

// Each member is tied to a fixed UPDATE, so body keys never reach SQL text. account_edit walks
// this table in order, so an invalid later field ends the request with 400 after the earlier
// UPDATEs have already run in the same uncommitted transaction.
const EditableField kEditable[] = {
    {"avatar", FieldType::Avatar, "UPDATE users SET avatar = ? WHERE id = ?"},
    {"timezone", FieldType::Timezone, "UPDATE users SET timezone = ? WHERE id = ?"},
    {"week_start", FieldType::WeekStart, "UPDATE users SET week_start = ? WHERE id = ?"},
    {"first_name", FieldType::Name, "UPDATE users SET first_name = ? WHERE id = ?"},
    {"last_name", FieldType::Name, "UPDATE users SET last_name = ? WHERE id = ?"},
    {"third_name", FieldType::Name, "UPDATE users SET third_name = ? WHERE id = ?"},
    {"custom_status", FieldType::Name, "UPDATE users SET custom_status = ? WHERE id = ?"},
    {"showed_onboarding", FieldType::Flag, "UPDATE users SET showed_onboarding = ? WHERE id = ?"},
    {"is_public_account", FieldType::Flag, "UPDATE users SET is_public_account = ? WHERE id = ?"},
    {"is_allowed_direct_chats", FieldType::Flag, "UPDATE users SET is_allowed_direct_chats = ? WHERE id = ?"},
};

// invalid() builds a 400 whose body also lists the message under the member's name, such as
// "week_start": ["must be a day number from 1 to 7"].
void apply_field(Ctx& ctx, const EditableField& f, const Json& body) {
  const std::int64_t uid = ctx.user().user_id;
  auto invalid = [&](const std::string& why) {
    ApiError e = bad_request("`" + std::string(f.member) + "` " + why);
    e.body[f.member] = Json::array({why});
    return e;
  };
  switch (f.type) {
    case FieldType::Name: {
      // The optional from opt_string (limit 150) is bound unchanged, including an empty one.
      auto v = opt_string(body, f.member, 150);
      ctx.db.run(f.sql, v, uid);
      break;
    }
    case FieldType::Avatar: {
      auto v = opt_string(body, f.member, 2048);
      // An empty string becomes an empty optional, the same as a missing value, so it skips the
      // URL check.
      if (v && v->empty()) v.reset();
      if (v && v->rfind("http://", 0) != 0 && v->rfind("https://", 0) != 0) throw invalid("must be an http(s) URL");
      ctx.db.run(f.sql, v, uid);
      break;
    }
    case FieldType::Timezone: {
      // Accepts "UTC +05:30" or "UTC -14:45"; "UTC+05:30", "UTC +5:30" and "UTC +15:00" fail. A
      // missing value is rejected as well, so the timezone cannot be cleared.
      static const std::regex tz(R"(^UTC [+-](0[0-9]|1[0-4]):(00|30|45)$)");
      auto v = opt_string(body, f.member);
      if (!v || !std::regex_match(*v, tz)) throw invalid("must look like \"UTC +02:00\"");
      ctx.db.run(f.sql, *v, uid);
      break;
    }
    case FieldType::WeekStart: {
      auto v = opt_int(body, f.member);
      // 0 and 8 are rejected, as is a missing or non-integer value.
      if (!v || *v < 1 || *v > 7) throw invalid("must be a day number from 1 to 7");
      ctx.db.run(f.sql, *v, uid);
      break;
    }
    case FieldType::Flag: {
      // A missing or unusable value is rejected, so flags can only be set, never cleared.
      auto v = opt_bool(body, f.member);
      if (!v) throw invalid("must be a boolean");
      ctx.db.run(f.sql, *v, uid);
      break;
    }
  }
}

// Extra e-mails and phones share one table and one flow: add (sends a code), confirm, delete.
struct ContactKind {
  const char* kind;     // column value
  const char* member;   // body member and record field
  const char* purpose;  // verification purpose
  bool email;
};
// The two kinds differ only in column value, body member, verification purpose, validator, and
// whether the value is lower-cased.
const ContactKind kEmail{"email", "email", "extra-email", true};
const ContactKind kPhone{"phone", "phone", "extra-phone", false};

std::string contact_value(Ctx& ctx, const ContactKind& k) {
  auto v = opt_string(ctx.body(), k.member);
  std::string value = v ? trim(*v) : std::string();
  if (k.email) value = lower(value);
  bool ok = k.email ? valid_email(value) : valid_phone(value);
  if (!ok) throw field_error(k.member, k.email ? "Enter a valid email address." : "Enter a valid phone number.");
  return value;
}

// The caller's entries of one kind, verified or not, in id order.
Json contact_list(Ctx& ctx, const ContactKind& k) {
  enum { kId, kValue, kIsVerified };
  auto s = ctx.db.query("SELECT id, value, is_verified FROM extra_contacts WHERE user_id = ? AND kind = ? ORDER BY id",
                        ctx.user().user_id, k.kind);
  Json list = Json::array();
  while (s.step())
    list.push_back({{"id", s.i64(kId)}, {k.member, s.text(kValue)}, {"is_verified", s.i64(kIsVerified) != 0}});
  return list;
}

// A value is taken when it is any user's main address or anyone's verified extra entry, the
// caller's included; unverified entries never block it. ?1 binds the one value in both halves of
// the UNION.
bool contact_taken(Ctx& ctx, const ContactKind& k, const std::string& value) {
  const char* sql = k.email ? "SELECT 1 FROM users WHERE main_email = ?1 UNION SELECT 1 FROM extra_contacts "
                              "WHERE kind = 'email' AND value = ?1 AND is_verified = 1"
                            : "SELECT 1 FROM users WHERE main_phone = ?1 UNION SELECT 1 FROM extra_contacts "
                              "WHERE kind = 'phone' AND value = ?1 AND is_verified = 1";
  return ctx.db.query(sql, value).step();
}

// Adding one of the caller's own unverified entries again restarts its verification on the same
// row, and skips the taken check until confirmation. A verified entry of the caller's own, or a
// value taken elsewhere, is refused.
Response contact_add(Ctx& ctx, const ContactKind& k) {
  std::string value = contact_value(ctx, k);
  const std::int64_t uid = ctx.user().user_id;
  enum { kId, kIsVerified };
  auto mine = ctx.db.query("SELECT id, is_verified FROM extra_contacts WHERE user_id = ? AND kind = ? AND value = ?",
                           uid, k.kind, value);
  bool exists = mine.step();
  if ((exists && mine.i64(kIsVerified) != 0) || (!exists && contact_taken(ctx, k, value)))
    throw field_error(k.member, k.email ? "Email already taken." : "Phone number already taken.");
  // The verification starts before the row is written, and the row stores its id so confirmation
  // can find the entry by verify_id.
  std::string verify_id = start_verification(ctx, k.purpose, value, uid);
  std::int64_t id = 0;
  if (exists) {
    id = mine.i64(kId);
    ctx.db.run("UPDATE extra_contacts SET verify_id = ? WHERE id = ?", verify_id, id);
  } else {
    ctx.db.run("INSERT INTO extra_contacts (user_id, kind, value, verify_id) VALUES (?, ?, ?, ?)", uid, k.kind, value,
               verify_id);
    id = ctx.db.last_insert_id();
  }
  return Response::ok({{"id", id}, {k.member, value}, {"is_verified", false}, {"verify_id", verify_id}});
}

Response contact_confirm(Ctx& ctx, const ContactKind& k) {
  std::string verify_id = req_string(ctx.body(), "verify_id");
  std::string code = req_string(ctx.body(), "verify_token");
  auto pending = find_verification(ctx, verify_id, k.purpose);
  // A verify_id that belongs to another user gets the same message as a wrong code.
  if (!pending || pending->user_id != ctx.user().user_id) throw non_field_error("Incorrect validation code.");
  Verification v = consume_code(ctx, verify_id, code, k.purpose);
  // Checked again after the code is used, because another account may have verified the same value
  // since it was added.
  if (contact_taken(ctx, k, v.target))
    throw field_error(k.member, k.email ? "Email already taken." : "Phone number already taken.");
  // Matches on verify_id, so after a resend has replaced the id, the old one can no longer confirm
  // the entry.
  if (ctx.db.run("UPDATE extra_contacts SET is_verified = 1 WHERE user_id = ? AND kind = ? AND verify_id = ?",
                 ctx.user().user_id, k.kind, verify_id) == 0)
    throw non_field_error("Incorrect validation code.");  // the entry was deleted meanwhile
  return Response::ok({{"detail", "Verified."}});
}

Response contact_delete(Ctx& ctx, const ContactKind& k) {
  std::string value = contact_value(ctx, k);
  if (ctx.db.run("DELETE FROM extra_contacts WHERE user_id = ? AND kind = ? AND value = ?", ctx.user().user_id,
                 k.kind, value) == 0)
    throw not_found();
  return Response::ok({{"detail", "Deleted."}});
}

// GET /account/v1/info/
Response account_info(Ctx& ctx) { return Response::ok(account_record(ctx)); }

// PATCH /account/v1/info/edit/ {any of kEditable}
Response account_edit(Ctx& ctx) {
  const Json& body = ctx.body();
  // Only members present in the body are applied; unknown members are ignored, and an empty object
  // returns the record unchanged.
  for (const auto& f : kEditable)
    if (body.contains(f.member)) apply_field(ctx, f, body);
  // Read back inside the same transaction, so the record shows the edits just made.
  return Response::ok(account_record(ctx));
}

// GET /account/v1/deactivate/
Response account_deactivate(Ctx& ctx) {
  ctx.db.run("UPDATE users SET is_active = 0 WHERE id = ?", ctx.user().user_id);
  // Runs after is_active is cleared, so the caller's sessions are closed as part of the same
  // request; both optional arguments are passed empty.
  close_sessions(ctx, ctx.user().user_id, std::nullopt, std::nullopt);
  return Response::ok({{"detail", "The account was deactivated."}});
}

// POST /account/v1/track/ {type, type_id, call_user}
Response account_track(Ctx& ctx) {
  const Json& body = ctx.body();
  std::string type = req_string(body, "type", 32);
  auto type_id = opt_int(body, "type_id");
  auto call_user = opt_string(body, "call_user");
  // Keeps one screen report per user: ON CONFLICT (user_id) overwrites the earlier row with the
  // new type, ids and time.
  ctx.db.run(
      "INSERT INTO screen_reports (user_id, type, type_id, call_user, reported_at) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (user_id) DO UPDATE SET type = excluded.type, type_id = excluded.type_id, "
      "call_user = excluded.call_user, reported_at = excluded.reported_at",
      ctx.user().user_id, type, type_id, call_user, now_seconds());
  return Response::ok({{"detail", "ok"}});
}

// GET /account/v1/did/
Response account_did(Ctx& ctx) {
  enum {
    kId, kUsername, kStatus, kFirstName, kLastName, kThirdName, kGender, kPlaceOfBirth, kNationality, kDateOfBirth,
    kAddress, kDocumentNumber, kRealPhoto
  };
  // Every digital-ID record of the caller, in id order, joined with users for the username; an
  // empty array when there are none.
  auto s = ctx.db.query(
      "SELECT d.id, u.username, d.status, d.first_name, d.last_name, d.third_name, d.gender, d.place_of_birth, "
      "d.nationality, d.date_of_birth, d.address, d.document_number, d.real_photo "
      "FROM digital_ids d JOIN users u ON u.id = d.user_id WHERE d.user_id = ? ORDER BY d.id",
      ctx.user().user_id);
  Json list = Json::array();
  while (s.step()) {
    list.push_back({{"id", s.i64(kId)},
                    {"username", s.text(kUsername)},
                    {"status", s.i64(kStatus)},
                    {"first_name", s.text(kFirstName)},
                    {"last_name", s.text(kLastName)},
                    {"third_name", s.text(kThirdName)},
                    {"gender", s.text(kGender)},
                    {"place_of_birth", s.text(kPlaceOfBirth)},
                    {"nationality", s.text(kNationality)},
                    {"date_of_birth", s.text(kDateOfBirth)},
                    {"address", s.text(kAddress)},
                    {"document_number", s.text(kDocumentNumber)},
                    {"real_photo", s.text(kRealPhoto)}});
  }
  return Response::ok(list);
}

// GET /account/v1/extra-emails/
Response extra_emails(Ctx& ctx) { return Response::ok(contact_list(ctx, kEmail)); }
// GET /account/v1/extra-phones/
Response extra_phones(Ctx& ctx) { return Response::ok(contact_list(ctx, kPhone)); }
// POST /account/v1/add-extra-email/ {email}
Response extra_email_add(Ctx& ctx) { return contact_add(ctx, kEmail); }
// POST /account/v1/add-extra-email/confirm/ {verify_id, verify_token}
Response extra_email_confirm(Ctx& ctx) { return contact_confirm(ctx, kEmail); }
// POST /account/v1/extra-email/delete/ {email}
Response extra_email_delete(Ctx& ctx) { return contact_delete(ctx, kEmail); }
// POST /account/v1/add-extra-phone/ {phone}
Response extra_phone_add(Ctx& ctx) { return contact_add(ctx, kPhone); }
// POST /account/v1/add-extra-phone/confirm/ {verify_id, verify_token}
Response extra_phone_confirm(Ctx& ctx) { return contact_confirm(ctx, kPhone); }
// POST /account/v1/extra-phone/delete/ {phone}
Response extra_phone_delete(Ctx& ctx) { return contact_delete(ctx, kPhone); }

// POST /account/v1/add-extra-phone/resend/ {phone}
Response extra_phone_resend(Ctx& ctx) {
  std::string value = contact_value(ctx, kPhone);
  // Resending works only for the caller's unverified phone entry; a verified or unknown value is
  // 404. The new verify_id replaces the old one on the row, so only the newest id can confirm.
  auto s = ctx.db.query(
      "SELECT id FROM extra_contacts WHERE user_id = ? AND kind = 'phone' AND value = ? AND is_verified = 0",
      ctx.user().user_id, value);
  if (!s.step()) throw not_found();
  std::int64_t id = s.i64(0);
  std::string verify_id = start_verification(ctx, kPhone.purpose, value, ctx.user().user_id);
  ctx.db.run("UPDATE extra_contacts SET verify_id = ? WHERE id = ?", verify_id, id);
  return Response::ok({{"verify_id", verify_id}});
}

}  // namespace

std::vector<Route> account_routes() {
  // Every account route requires a signed-in caller; general() places each path under the
  // /api-general base.
  constexpr Access U = Access::User;
  return {
      general("GET", "/account/v1/info/", U, account_info),
      general("PATCH", "/account/v1/info/edit/", U, account_edit),
      general("GET", "/account/v1/deactivate/", U, account_deactivate),
      general("POST", "/account/v1/track/", U, account_track),
      general("GET", "/account/v1/did/", U, account_did),
      general("GET", "/account/v1/extra-emails/", U, extra_emails),
      general("GET", "/account/v1/extra-phones/", U, extra_phones),
      general("POST", "/account/v1/add-extra-email/", U, extra_email_add),
      general("POST", "/account/v1/add-extra-email/confirm/", U, extra_email_confirm),
      general("POST", "/account/v1/extra-email/delete/", U, extra_email_delete),
      general("POST", "/account/v1/add-extra-phone/", U, extra_phone_add),
      general("POST", "/account/v1/add-extra-phone/resend/", U, extra_phone_resend),
      general("POST", "/account/v1/add-extra-phone/confirm/", U, extra_phone_confirm),
      general("POST", "/account/v1/extra-phone/delete/", U, extra_phone_delete),
  };
}

}  // namespace qs
