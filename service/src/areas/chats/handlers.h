// Handlers of the chat area, listed in its route table (routes.cpp).
#pragma once

#include "app.h"

namespace qs {

// lists.cpp
Response chats_personal(Ctx&);
// Lists every public chat that is not an event, whether or not the caller is a member.
Response chats_public(Ctx&);
Response chats_events(Ctx&);
Response chats_favorites(Ctx&);
Response chats_search(Ctx&);
Response chats_shared_with(Ctx&);
// Moves the caller's read mark in each of their chats to that chat's newest message id, or 0 if it
// has none, then re-announces their counters.
Response chats_mark_all_read(Ctx&);
Response chats_all_available(Ctx&);

// chat.cpp
Response chat_create(Ctx&);
Response chat_get(Ctx&);
Response chat_info(Ctx&);
Response chat_update(Ctx&);
Response chat_delete(Ctx&);
Response chat_statistics(Ctx&);
Response chat_participants(Ctx&);
Response chat_participant_remove(Ctx&);
Response chat_favorite_add(Ctx&);
Response chat_favorite_remove(Ctx&);
Response chat_mute(Ctx&);
Response chat_unmute(Ctx&);
Response chat_safe_mode_show(Ctx&);
Response chat_safe_mode_hide(Ctx&);
Response chat_mark_read(Ctx&);
Response chat_join(Ctx&);
Response chat_leave(Ctx&);

// invites.cpp
Response chat_invites_send(Ctx&);
Response chat_invites_sent(Ctx&);
Response chat_invite_cancel(Ctx&);
// Answers not found when the caller holds no invitation; on success every member gets a "joined
// chat" frame.
Response chat_invite_accept(Ctx&);
Response chat_invite_reject(Ctx&);

}  // namespace qs
