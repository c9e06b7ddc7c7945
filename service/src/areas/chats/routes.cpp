// Routes of the chat area: lists, one chat, membership and invitations. All need a signed-in caller.
#include "areas/areas.h"
#include "areas/chats/handlers.h"

namespace qs {

// Each entry pairs a method and a path pattern with a handler from handlers.h. Segments in braces
// ({chat_id}, {username}, {invite_id}) are path parameters that the handlers read by name, so a
// renamed segment must also be renamed in its handler. Some pairs of actions use different
// methods: adding a favourite is GET while removing it is DELETE, and muting is GET while unmuting
// is DELETE, so clients must send exactly the method listed.
std::vector<Route> chat_routes() {
  // Every chat route requires a signed-in user; none is public.
  constexpr Access U = Access::User;
  return {
      general("GET", "/chats/v1/private/", U, chats_personal),
      general("GET", "/chats/v1/public/", U, chats_public),
      general("GET", "/chats/v1/events/", U, chats_events),
      general("GET", "/chats/v1/favorites/", U, chats_favorites),
      general("GET", "/chats/v1/search/", U, chats_search),
      general("GET", "/chats/v1/private/with/{username}/", U, chats_shared_with),
      general("GET", "/chats/v1/mark-as-read/", U, chats_mark_all_read),
      general("GET", "/chats/v1/all-available-chats/", U, chats_all_available),
      general("POST", "/chats/v1/chat/create/", U, chat_create),
      general("GET", "/chats/v1/chat/{chat_id}/", U, chat_get),
      general("GET", "/chats/v1/chat/{chat_id}/info/", U, chat_info),
      general("PATCH", "/chats/v1/chat/{chat_id}/update/", U, chat_update),
      general("DELETE", "/chats/v1/chat/{chat_id}/delete/", U, chat_delete),
      general("GET", "/chats/v1/chat/{chat_id}/statistics/", U, chat_statistics),
      general("GET", "/chats/v1/chat/{chat_id}/participants/", U, chat_participants),
      general("DELETE", "/chats/v1/chat/{chat_id}/participant/{username}/delete/", U, chat_participant_remove),
      general("GET", "/chats/v1/chat/{chat_id}/add-to-favorites/", U, chat_favorite_add),
      general("DELETE", "/chats/v1/chat/{chat_id}/remove-from-favorites/", U, chat_favorite_remove),
      general("GET", "/chats/v1/chat/{chat_id}/mute/", U, chat_mute),
      general("DELETE", "/chats/v1/chat/{chat_id}/unmute/", U, chat_unmute),
      general("GET", "/chats/v1/chat/{chat_id}/approve/", U, chat_safe_mode_show),
      general("GET", "/chats/v1/chat/{chat_id}/approve/remove/", U, chat_safe_mode_hide),
      general("GET", "/chats/v1/chat/{chat_id}/mark-as-read/", U, chat_mark_read),
      general("POST", "/chats/v1/chat/{chat_id}/join/", U, chat_join),
      general("DELETE", "/chats/v1/chat/{chat_id}/leave/", U, chat_leave),
      general("POST", "/invites/v1/chat/{chat_id}/send/batch/", U, chat_invites_send),
      general("GET", "/invites/v1/chat/{chat_id}/sent/", U, chat_invites_sent),
      general("DELETE", "/invites/v1/chat/{chat_id}/cancel/{invite_id}/", U, chat_invite_cancel),
      general("GET", "/invites/v1/chat/{chat_id}/accept/", U, chat_invite_accept),
      general("GET", "/invites/v1/chat/{chat_id}/reject/", U, chat_invite_reject),
  };
}

}  // namespace qs
