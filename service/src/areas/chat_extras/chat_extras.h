// Around a chat: its media gallery, and the digital products its owner may dress it with.
#pragma once

#include "app.h"

namespace qs {

Response chat_gallery(Ctx&);
Response products_list(Ctx&);

}  // namespace qs
