// Handlers of every area. Each is one row in the route table (routes.cpp).
#pragma once

#include "app.h"

namespace qs {

// A route below the API base path "/api-general".
Route general(const char* method, const std::string& path, Access access, Handler handler);

// Route lists of the areas that declare them beside their handlers (areas/<area>/).
std::vector<Route> chat_routes();
std::vector<Route> message_routes();
std::vector<Route> contact_routes();
std::vector<Route> user_routes();
std::vector<Route> report_routes();

// auth.cpp
Response register_start(Ctx&);
Response register_resend(Ctx&);
Response register_confirm(Ctx&);
Response login_email(Ctx&);
Response login_phone(Ctx&);
Response login_email_confirm(Ctx&);
Response login_phone_confirm(Ctx&);
Response login_qr(Ctx&);
Response token_validate(Ctx&);
Response token_refresh(Ctx&);
Response logout(Ctx&);
// Admin: stores an invitation code (upper-cased) and yields it; throws std::invalid_argument on a bad code.
std::string store_invitation(Database& db, const std::string& code);

// sessions.cpp
Response sessions_list(Ctx&);
Response sessions_clear(Ctx&);
Response session_delete(Ctx&);
Response session_rename(Ctx&);

// account.cpp
Response account_info(Ctx&);
Response account_edit(Ctx&);
Response account_deactivate(Ctx&);
Response account_track(Ctx&);
Response account_did(Ctx&);
Response extra_emails(Ctx&);
Response extra_phones(Ctx&);
Response extra_email_add(Ctx&);
Response extra_email_confirm(Ctx&);
Response extra_email_delete(Ctx&);
Response extra_phone_add(Ctx&);
Response extra_phone_resend(Ctx&);
Response extra_phone_confirm(Ctx&);
Response extra_phone_delete(Ctx&);

// keys.cpp
Response keys_save(Ctx&);
Response keys_get(Ctx&);
Response keys_delete_private(Ctx&);
Response keys_symmetric_get(Ctx&);
Response keys_symmetric_update(Ctx&);
Response keys_public_list(Ctx&);

// counters.cpp
Response counters_all(Ctx&);
Response counters_sync(Ctx&);

// utils.cpp
Response health_check(Ctx&);
Response service_version(Ctx&);
Response send_feedback(Ctx&);

// enterprise.cpp
Response enterprise_list(Ctx&);

// specialists.cpp
Response specialist_card(Ctx&);

// dev.cpp
Response dev_outbox(Ctx&);

}  // namespace qs
