// The chat gallery: every file uploaded into a chat's messages, one kind at a time, newest first.
#include "areas/chat_extras/chat_extras.h"

#include "areas/chats/chats.h"
#include "areas/messages/messages.h"

#include <string_view>

namespace qs {

namespace {

constexpr std::string_view kKinds[] = {"image", "video", "audio", "file"};

// The preview picture of a video, from the media item of the message that carries the same link. Content of a
// secure chat is a wrapper the service cannot read, so its videos have none.
Json poster_of(const Json& content, const std::string& file) {
  auto media = content.find("media");
  if (media == content.end() || !media->is_array()) return nullptr;
  for (const auto& item : *media) {
    if (!item.is_object() || item.value("url", Json()) != file) continue;
    for (const char* key : {"poster", "img"})
      if (auto it = item.find(key); it != item.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return *it;
  }
  return nullptr;
}

}  // namespace

// GET /chats/v1/chat/{chat_id}/gallery/{kind}/list/
// Readable by whoever may read the chat's history.
Response chat_gallery(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  const std::string& kind = ctx.param("kind");
  bool known = false;
  for (auto k : kKinds) known = known || kind == k;
  if (!known) throw not_found("No such gallery; the kinds are image, video, audio and file.");

  enum { kId, kFile, kCreated, kContent };
  auto s = ctx.db.query(
      "SELECT g.id, g.file, g.created_at, m.content FROM message_gallery g JOIN messages m ON m.id = g.message_id "
      "WHERE m.chat_id = ? AND g.type = ? AND m.is_deleted = 0 ORDER BY g.created_at DESC, g.id DESC",
      chat.id, kind);
  Json list = Json::array();
  while (s.step()) {
    Json item = {{"id", s.i64(kId)}, {"file", s.text(kFile)}, {"creation_datetime", s.i64(kCreated)}};
    if (kind == "video") item["poster"] = poster_of(parse_stored(s.text(kContent)), item["file"]);
    list.push_back(std::move(item));
  }
  return Response::ok(list);
}

}  // namespace qs
