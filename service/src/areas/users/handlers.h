// Handlers of the users area, listed in its route table (routes.cpp).
#pragma once

#include "app.h"

namespace qs {

// profiles.cpp
Response users_global_search(Ctx&);
Response user_profile(Ctx&);
Response user_digital_id(Ctx&);

// blocked.cpp
Response blocked_all(Ctx&);
Response blocked_add(Ctx&);
Response blocked_delete(Ctx&);
Response blocked_delete_all(Ctx&);
Response blocked_search(Ctx&);
Response blocked_is_blocked(Ctx&);

}  // namespace qs
