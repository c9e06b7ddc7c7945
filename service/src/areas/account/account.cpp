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

std::string iso_time(std::int64_t unix_seconds) {
  std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> t(g_date_time_new_from_unix_utc(unix_seconds),
                                                             &g_date_time_unref);
  std::unique_ptr<char, decltype(&g_free)> text(g_date_time_format(t.get(), "%Y-%m-%dT%H:%M:%SZ"), &g_free);
  return text.get();
}

Json account_record(Ctx& ctx) {
  auto s = ctx.db.query(
      "SELECT username, date_joined, timezone, week_start, is_premium, showed_onboarding, type, avatar, "
      "custom_status, first_name, last_name, third_name, main_email, main_phone, is_public_account, "
      "is_allowed_direct_chats, EXISTS (SELECT 1 FROM specialist_cards c WHERE c.user_id = users.id) "
      "FROM users WHERE id = ?",
      ctx.user().user_id);
  if (!s.step()) throw not_found();
  auto opt = [&](int col) { return s.is_null(col) ? Json() : Json(s.text(col)); };
  return {{"username", s.text(0)},
          {"date_joined", iso_time(s.i64(1))},
          {"timezone", s.text(2)},
          {"week_start", s.i64(3)},
          {"is_premium", s.i64(4) != 0},
          {"showed_onboarding", s.i64(5) != 0},
          {"type", s.i64(6)},
          {"avatar", opt(7)},
          {"custom_status", opt(8)},
          {"first_name", opt(9)},
          {"last_name", opt(10)},
          {"third_name", opt(11)},
          {"main_email", opt(12)},
          {"main_phone", opt(13)},
          {"is_public_account", s.i64(14) != 0},
          {"is_allowed_direct_chats", s.i64(15) != 0},
          {"is_specialist", s.i64(16) != 0}};
}

// Editable fields: the body member, how it is checked, and the fixed statement that stores it.
enum class FieldType { Name, Avatar, Timezone, WeekStart, Flag };
struct EditableField {
  const char* member;
  FieldType type;
  const char* sql;
};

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

void apply_field(Ctx& ctx, const EditableField& f, const Json& body) {
  const std::int64_t uid = ctx.user().user_id;
  auto invalid = [&](const std::string& why) {
    ApiError e = bad_request("`" + std::string(f.member) + "` " + why);
    e.body[f.member] = Json::array({why});
    return e;
  };
  switch (f.type) {
    case FieldType::Name: {
      auto v = opt_string(body, f.member, 150);
      ctx.db.run(f.sql, v, uid);
      break;
    }
    case FieldType::Avatar: {
      auto v = opt_string(body, f.member, 2048);
      if (v && v->empty()) v.reset();
      if (v && v->rfind("http://", 0) != 0 && v->rfind("https://", 0) != 0) throw invalid("must be an http(s) URL");
      ctx.db.run(f.sql, v, uid);
      break;
    }
    case FieldType::Timezone: {
      static const std::regex tz(R"(^UTC [+-](0[0-9]|1[0-4]):(00|30|45)$)");
      auto v = opt_string(body, f.member);
      if (!v || !std::regex_match(*v, tz)) throw invalid("must look like \"UTC +02:00\"");
      ctx.db.run(f.sql, *v, uid);
      break;
    }
    case FieldType::WeekStart: {
      auto v = opt_int(body, f.member);
      if (!v || *v < 1 || *v > 7) throw invalid("must be a day number from 1 to 7");
      ctx.db.run(f.sql, *v, uid);
      break;
    }
    case FieldType::Flag: {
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

Json contact_list(Ctx& ctx, const ContactKind& k) {
  auto s = ctx.db.query("SELECT id, value, is_verified FROM extra_contacts WHERE user_id = ? AND kind = ? ORDER BY id",
                        ctx.user().user_id, k.kind);
  Json list = Json::array();
  while (s.step()) list.push_back({{"id", s.i64(0)}, {k.member, s.text(1)}, {"is_verified", s.i64(2) != 0}});
  return list;
}

bool contact_taken(Ctx& ctx, const ContactKind& k, const std::string& value) {
  const char* sql = k.email ? "SELECT 1 FROM users WHERE main_email = ?1 UNION SELECT 1 FROM extra_contacts "
                              "WHERE kind = 'email' AND value = ?1 AND is_verified = 1"
                            : "SELECT 1 FROM users WHERE main_phone = ?1 UNION SELECT 1 FROM extra_contacts "
                              "WHERE kind = 'phone' AND value = ?1 AND is_verified = 1";
  return ctx.db.query(sql, value).step();
}

Response contact_add(Ctx& ctx, const ContactKind& k) {
  std::string value = contact_value(ctx, k);
  const std::int64_t uid = ctx.user().user_id;
  auto mine = ctx.db.query("SELECT id, is_verified FROM extra_contacts WHERE user_id = ? AND kind = ? AND value = ?",
                           uid, k.kind, value);
  bool exists = mine.step();
  if ((exists && mine.i64(1) != 0) || (!exists && contact_taken(ctx, k, value)))
    throw field_error(k.member, k.email ? "Email already taken." : "Phone number already taken.");
  std::string verify_id = start_verification(ctx, k.purpose, value, uid);
  std::int64_t id = 0;
  if (exists) {
    id = mine.i64(0);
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
  if (!pending || pending->user_id != ctx.user().user_id) throw non_field_error("Incorrect validation code.");
  Verification v = consume_code(ctx, verify_id, code, k.purpose);
  if (contact_taken(ctx, k, v.target))
    throw field_error(k.member, k.email ? "Email already taken." : "Phone number already taken.");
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

}  // namespace

Response account_info(Ctx& ctx) { return Response::ok(account_record(ctx)); }

Response account_edit(Ctx& ctx) {
  const Json& body = ctx.body();
  for (const auto& f : kEditable)
    if (body.contains(f.member)) apply_field(ctx, f, body);
  return Response::ok(account_record(ctx));
}

Response account_deactivate(Ctx& ctx) {
  ctx.db.run("UPDATE users SET is_active = 0 WHERE id = ?", ctx.user().user_id);
  close_sessions(ctx, ctx.user().user_id, std::nullopt, std::nullopt);
  return Response::ok({{"detail", "The account was deactivated."}});
}

Response account_track(Ctx& ctx) {
  const Json& body = ctx.body();
  std::string type = req_string(body, "type", 32);
  auto type_id = opt_int(body, "type_id");
  auto call_user = opt_string(body, "call_user");
  ctx.db.run(
      "INSERT INTO screen_reports (user_id, type, type_id, call_user, reported_at) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (user_id) DO UPDATE SET type = excluded.type, type_id = excluded.type_id, "
      "call_user = excluded.call_user, reported_at = excluded.reported_at",
      ctx.user().user_id, type, type_id, call_user, now_seconds());
  return Response::ok({{"detail", "ok"}});
}

Response account_did(Ctx& ctx) {
  auto s = ctx.db.query(
      "SELECT d.id, u.username, d.status, d.first_name, d.last_name, d.third_name, d.gender, d.place_of_birth, "
      "d.nationality, d.date_of_birth, d.address, d.document_number, d.real_photo "
      "FROM digital_ids d JOIN users u ON u.id = d.user_id WHERE d.user_id = ? ORDER BY d.id",
      ctx.user().user_id);
  Json list = Json::array();
  while (s.step()) {
    list.push_back({{"id", s.i64(0)},          {"username", s.text(1)},      {"status", s.i64(2)},
                    {"first_name", s.text(3)}, {"last_name", s.text(4)},     {"third_name", s.text(5)},
                    {"gender", s.text(6)},     {"place_of_birth", s.text(7)}, {"nationality", s.text(8)},
                    {"date_of_birth", s.text(9)}, {"address", s.text(10)},  {"document_number", s.text(11)},
                    {"real_photo", s.text(12)}});
  }
  return Response::ok(list);
}

Response extra_emails(Ctx& ctx) { return Response::ok(contact_list(ctx, kEmail)); }
Response extra_phones(Ctx& ctx) { return Response::ok(contact_list(ctx, kPhone)); }
Response extra_email_add(Ctx& ctx) { return contact_add(ctx, kEmail); }
Response extra_email_confirm(Ctx& ctx) { return contact_confirm(ctx, kEmail); }
Response extra_email_delete(Ctx& ctx) { return contact_delete(ctx, kEmail); }
Response extra_phone_add(Ctx& ctx) { return contact_add(ctx, kPhone); }
Response extra_phone_confirm(Ctx& ctx) { return contact_confirm(ctx, kPhone); }
Response extra_phone_delete(Ctx& ctx) { return contact_delete(ctx, kPhone); }

Response extra_phone_resend(Ctx& ctx) {
  std::string value = contact_value(ctx, kPhone);
  auto s = ctx.db.query(
      "SELECT id FROM extra_contacts WHERE user_id = ? AND kind = 'phone' AND value = ? AND is_verified = 0",
      ctx.user().user_id, value);
  if (!s.step()) throw not_found();
  std::int64_t id = s.i64(0);
  std::string verify_id = start_verification(ctx, kPhone.purpose, value, ctx.user().user_id);
  ctx.db.run("UPDATE extra_contacts SET verify_id = ? WHERE id = ?", verify_id, id);
  return Response::ok({{"verify_id", verify_id}});
}

}  // namespace qs
