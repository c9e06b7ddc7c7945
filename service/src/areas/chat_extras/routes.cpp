// Routes around a chat: the gallery and the products list its customisation reads owned backgrounds from.
#include "areas/areas.h"
#include "areas/chat_extras/chat_extras.h"

namespace qs {

std::vector<Route> chat_extra_routes() {
  constexpr Access U = Access::User;
  return {
      general("GET", "/chats/v1/chat/{chat_id}/gallery/{kind}/list/", U, chat_gallery),
      general("GET", "/digital_market/v1/products/", U, products_list),
  };
}

}  // namespace qs
