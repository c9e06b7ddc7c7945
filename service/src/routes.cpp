// The route table: method, path, who may call it, handler. Adding an endpoint is one row here plus one
// function in the area's file.
#include "app.h"
#include "areas/areas.h"

namespace qs {

Route general(const char* method, const std::string& path, Access access, Handler handler) {
  return Route{method, PathPattern("/api-general" + path), access, handler};
}

std::vector<Route> build_routes(const Config& config) {
  constexpr Access P = Access::Public;
  constexpr Access U = Access::User;
  std::vector<Route> routes = {
      // auth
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
      // sessions
      general("GET", "/sessions/v1/all/", U, sessions_list),
      general("DELETE", "/sessions/v1/all/clear/", U, sessions_clear),
      general("DELETE", "/sessions/v1/{session_id}/delete/", U, session_delete),
      general("PUT", "/sessions/v1/{session_id}/rename/", U, session_rename),
      // account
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
      // keys
      general("POST", "/key/v1/save/", U, keys_save),
      general("GET", "/key/v1/get/", U, keys_get),
      general("GET", "/key/v1/delete-private-key/{key_id}/", U, keys_delete_private),
      general("GET", "/key/v1/get-symmetric-keys/{key_id}/", U, keys_symmetric_get),
      general("PATCH", "/key/v1/update-symmetric-keys/{key_id}/", U, keys_symmetric_update),
      general("POST", "/key/v1/public/list/users/", U, keys_public_list),
      // counters
      general("GET", "/counters/v1/get/all/", U, counters_all),
      general("GET", "/counters/v1/sync/", U, counters_sync),
      // utils
      general("GET", "/utils/v1/health-check/", P, health_check),
      general("GET", "/utils/v1/version/", P, service_version),
      general("POST", "/utils/v1/send-feedback/", U, send_feedback),
      // enterprises, specialists
      general("GET", "/enterprise/v1/list/", U, enterprise_list),
      general("GET", "/specialists/v1/specialist/{username}/", U, specialist_card),
  };
  // Areas that keep their route lists beside their handlers.
  for (const auto& area : {chat_routes(), message_routes(), contact_routes(), user_routes(), report_routes()})
    routes.insert(routes.end(), area.begin(), area.end());
  if (config.dev_outbox) routes.push_back(Route{"GET", PathPattern("/dev/outbox/"), P, dev_outbox});
  return routes;
}

}  // namespace qs
