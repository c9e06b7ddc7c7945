// The route table: the areas' route lists, joined. An area declares its routes beside its handlers.
#include "app.h"
#include "areas/areas.h"

namespace qs {

// Prefixes the path, so general("GET", "/x", ...) matches "/api-general/x".
Route general(const char* method, const std::string& path, Access access, Handler handler) {
  return Route{method, PathPattern("/api-general" + path), access, handler};
}

std::vector<Route> build_routes(const Config& config) {
  std::vector<Route> routes;
  // Areas are appended in this list's order, which becomes the table's order; the storage, dev and
  // push lists also take the config.
  for (const auto& area : {auth_routes(), session_routes(), account_routes(), key_routes(), counter_routes(),
                           utility_routes(), enterprise_routes(), specialist_routes(), chat_routes(),
                           message_routes(), reaction_routes(), poll_routes(), contact_routes(), user_routes(), report_routes(), chat_extra_routes(), storage_routes(config),
                           notification_routes(), dev_routes(config), call_routes(), push_routes(config), standin_routes()})
    routes.insert(routes.end(), area.begin(), area.end());
  return routes;
}

}  // namespace qs
