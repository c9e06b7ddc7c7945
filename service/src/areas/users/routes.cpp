// Routes of the users area: profiles and search, and the caller's blocked users. Only the profile is public.
#include "areas/areas.h"
#include "areas/users/handlers.h"

namespace qs {

std::vector<Route> user_routes() {
  constexpr Access P = Access::Public;
  constexpr Access U = Access::User;
  return {
      general("GET", "/user/v1/global-search/", U, users_global_search),
      general("GET", "/user/v1/{username}/profile/", P, user_profile),
      general("GET", "/user/v1/{username}/digital-id/", U, user_digital_id),
      general("GET", "/blocked-users/v1/all/", U, blocked_all),
      general("POST", "/blocked-users/v1/add/", U, blocked_add),
      general("DELETE", "/blocked-users/v1/{username}/delete/", U, blocked_delete),
      general("DELETE", "/blocked-users/v1/delete-all/", U, blocked_delete_all),
      general("GET", "/blocked-users/v1/search/", U, blocked_search),
      general("GET", "/blocked-users/v1/is-blocked/{username}/", U, blocked_is_blocked),
  };
}

}  // namespace qs
