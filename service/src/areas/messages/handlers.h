// Handlers of the message area, listed in its route table (routes.cpp).
#pragma once

#include "app.h"

namespace qs {

// messages.cpp
Response message_create(Ctx&);
Response message_update(Ctx&);
Response message_delete(Ctx&);
Response message_get(Ctx&);
Response messages_all(Ctx&);
Response messages_last_read(Ctx&);

// history.cpp
Response message_history_add(Ctx&);
Response message_history(Ctx&);
Response messages_search(Ctx&);

// marks.cpp
Response message_tags(Ctx&);
Response message_tag_add(Ctx&);
Response message_tag_remove(Ctx&);
Response message_bookmark_add(Ctx&);
Response message_bookmark_remove(Ctx&);

}  // namespace qs
