// Routes of the message area: posting, editing, deleting and reading messages, the read position, edit
// history, search, tags and message bookmarks. All need a signed-in caller.
#include "areas/areas.h"
#include "areas/messages/handlers.h"

namespace qs {

std::vector<Route> message_routes() {
  constexpr Access U = Access::User;
  const std::string m = "/messages/v1/{chat_id}/message/{message_id}/";
  return {
      general("POST", "/messages/v1/message/{chat_id}/create/", U, message_create),
      general("GET", "/messages/v1/{chat_id}/all/", U, messages_all),
      general("PATCH", "/messages/v1/{chat_id}/last-read/", U, messages_last_read),
      general("GET", m, U, message_get),
      general("PATCH", m + "update/", U, message_update),
      general("DELETE", m + "delete/", U, message_delete),
      general("GET", m + "history/", U, message_history),
      general("POST", m + "history/add/", U, message_history_add),
      general("GET", "/messages/v1/chat/{chat_id}/search/", U, messages_search),
      general("GET", "/messages/v1/message/{message_id}/tags/all/", U, message_tags),
      general("GET", "/messages/v1/message/{message_id}/tag/{tag}/add/", U, message_tag_add),
      general("DELETE", "/messages/v1/message/{message_id}/tag/{tag}/remove/", U, message_tag_remove),
      general("POST", "/bookmarks/v1/message/{chat_id}/{message_id}/add/", U, message_bookmark_add),
      general("DELETE", "/bookmarks/v1/message/{chat_id}/{message_id}/remove/", U, message_bookmark_remove),
  };
}

}  // namespace qs
