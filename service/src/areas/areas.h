// The areas of the service. Each keeps its handlers and its route list side by side under areas/<area>/;
// routes.cpp joins the lists.
#pragma once

#include "app.h"

namespace qs {

// A route below the API base path "/api-general".
Route general(const char* method, const std::string& path, Access access, Handler handler);

std::vector<Route> auth_routes();
std::vector<Route> session_routes();
std::vector<Route> account_routes();
std::vector<Route> key_routes();
std::vector<Route> counter_routes();
std::vector<Route> utility_routes();
std::vector<Route> enterprise_routes();
std::vector<Route> specialist_routes();
std::vector<Route> chat_routes();
std::vector<Route> message_routes();
std::vector<Route> reaction_routes();
std::vector<Route> poll_routes();
std::vector<Route> contact_routes();
std::vector<Route> user_routes();
std::vector<Route> report_routes();
std::vector<Route> chat_extra_routes();
std::vector<Route> storage_routes(const Config& config);
std::vector<Route> notification_routes();
std::vector<Route> dev_routes(const Config& config);  // empty without --dev-outbox
std::vector<Route> call_routes();
std::vector<Route> push_routes(const Config& config);  // GET /dev/pushes/ only with --dev-outbox
std::vector<Route> standin_routes();

// Creates the storage folders and clears what an earlier run left half-done; once at start.
void prepare_storage(App& app);

// Admin: stores an invitation code (upper-cased) and yields it; throws std::invalid_argument on a bad code.
std::string store_invitation(Database& db, const std::string& code);

}  // namespace qs
