// The chat record as one user reads it, the lists built from it, and the chat part of the counters.
#include "areas/chats/chats.h"

#include "areas/keys/keys.h"

namespace qs {

namespace {

// One row per chat with everything its record shows to the viewer (?1).
constexpr const char* kRecordSelect = R"SQL(
SELECT c.id, c.name, c.description, c.avatar, u.username, c.is_public, c.is_event, c.is_secure, c.created_at,
       m.user_id IS NOT NULL, m.last_read_message_id,
       COALESCE(s.is_favorite, 0), COALESCE(s.is_muted, 0), COALESCE(s.is_safe_mode, 0),
       (SELECT COUNT(*) FROM chat_members n WHERE n.chat_id = c.id),
       l.id, l.content, l.created_at,
       EXISTS (SELECT 1 FROM chat_members r
               WHERE r.chat_id = c.id AND r.user_id IS NOT l.author_id AND r.last_read_message_id >= l.id),
       CASE WHEN m.user_id IS NULL THEN 0 ELSE
         (SELECT COUNT(*) FROM messages x
          WHERE x.chat_id = c.id AND x.id > m.last_read_message_id AND x.author_id IS NOT ?1
            AND x.is_deleted = 0) END
FROM chats c
JOIN users u ON u.id = c.creator_id
LEFT JOIN chat_members m ON m.chat_id = c.id AND m.user_id = ?1
LEFT JOIN chat_settings s ON s.chat_id = c.id AND s.user_id = ?1
LEFT JOIN messages l ON l.id = (SELECT MAX(id) FROM messages WHERE chat_id = c.id)
)SQL";
// Must follow the column order of kRecordSelect exactly, since record_of reads columns by these
// positions. A new column needs its enumerator inserted at the same place.
enum RecordColumn {
  kId, kName, kDescription, kAvatar, kCreator, kPublic, kEvent, kSecure, kCreated,
  kMember, kLastRead,
  kFavorite, kMuted, kSafeMode,
  kSubscribers,
  kLastId, kLastContent, kLastCreated,
  kLastReadByOthers,
  kUnread,
};

// The fixed filters of the lists; ?2 is the list's argument where it takes one.
const char* list_filter(ChatList list) {
  // Each filter is appended directly after kRecordSelect. m and s are joined only for the viewer
  // (?1), so "m.user_id IS NOT NULL" means the viewer is a member.
  switch (list) {
    case ChatList::Personal:
      return "WHERE m.user_id IS NOT NULL AND c.is_public = 0 AND c.is_event = 0";
    case ChatList::Public:
      return "WHERE c.is_public = 1 AND c.is_event = 0";
    case ChatList::Events:
      // Events and the lists below also show public chats the viewer has not joined.
      return "WHERE c.is_event = 1 AND (c.is_public = 1 OR m.user_id IS NOT NULL)";
    case ChatList::Favorites:
      return "WHERE s.is_favorite = 1 AND (c.is_public = 1 OR m.user_id IS NOT NULL)";
    // ?2 is bound to like_anywhere(argument), and the ESCAPE clause treats a backslash in the
    // pattern as the escape character.
    case ChatList::Search:
      return "WHERE (c.is_public = 1 OR m.user_id IS NOT NULL) "
             "AND (c.name LIKE ?2 ESCAPE '\\' OR c.description LIKE ?2 ESCAPE '\\')";
    // Leaves out chats with saved_for set. It needs a member whose username is ?2, which may be
    // any member, the viewer included.
    case ChatList::SharedWith:
      return "WHERE m.user_id IS NOT NULL AND c.is_public = 0 AND c.is_event = 0 AND c.saved_for IS NULL "
             "AND EXISTS (SELECT 1 FROM chat_members o JOIN users ou ON ou.id = o.user_id "
             "WHERE o.chat_id = c.id AND ou.username = ?2)";
    case ChatList::Member:
      return "WHERE m.user_id IS NOT NULL";
  }
  // A value outside the switch matches no rows.
  return "WHERE 0";
}
// Chats with the newest last message come first. A chat with no messages sorts as 0, after every
// chat that has one, and ties go to the higher chat id. Any list is capped at 1000 rows.
constexpr const char* kOrder = " ORDER BY COALESCE(l.id, 0) DESC, c.id DESC LIMIT 1000";
// Applied in the fetch loop, so search returns at most 100 of the up to 1000 rows the SQL allows.
constexpr std::size_t kMaxSearchResults = 100;

// Parses without throwing; stored text that is not valid JSON shows as an empty object and does
// not fail the whole list.
Json parse_content(const std::string& text) {
  auto content = Json::parse(text, nullptr, false);
  return content.is_discarded() ? Json::object() : content;
}

// Builds the JSON record from the statement's current row. most_recent_message stays null when the
// LEFT JOIN found no message. The status is "read" once any member other than the author has read
// up to that message, otherwise "delivered".
Json record_of(Database& db, const Statement& s, std::int64_t viewer) {
  const bool member = s.i64(kMember) != 0;
  Json most_recent = nullptr;
  if (!s.is_null(kLastId)) {
    most_recent = {{"content", parse_content(s.text(kLastContent))},
                   {"status", s.i64(kLastReadByOthers) != 0 ? "read" : "delivered"},
                   {"creation_datetime", s.i64(kLastCreated)}};
  }
  // chat_id is sent as a string. last_message_id is null unless the viewer is a member whose read
  // mark is above 0.
  Json record = {
      {"chat_id", std::to_string(s.i64(kId))},
      {"chat_name", s.text(kName)},
      {"chat_description", s.text(kDescription)},
      {"chat_avatar", s.text(kAvatar)},
      {"creator", s.text(kCreator)},
      {"is_public", s.i64(kPublic) != 0},
      {"is_event", s.i64(kEvent) != 0},
      {"is_secure", s.i64(kSecure) != 0},
      {"is_safe_mode", s.i64(kSafeMode) != 0},
      {"unread_messages", s.i64(kUnread)},
      {"creation_datetime", s.i64(kCreated)},
      {"additional_data",
       {{"is_favorite", s.i64(kFavorite) != 0},
        {"is_muted", s.i64(kMuted) != 0},
        {"is_subscribed", member},
        {"most_recent_message", most_recent},
        {"event", nullptr},
        {"last_message_id", member && s.i64(kLastRead) > 0 ? Json(s.i64(kLastRead)) : Json()},
        {"subscribers_count", s.i64(kSubscribers)}}},
  };
  // Only the caller's own wrapped keys; a plain chat has none at all.
  if (s.i64(kSecure) != 0)
    record["specific_key"] = specific_key_map(db, viewer, kChatKeys, std::to_string(s.i64(kId)));
  return record;
}

}  // namespace

// Binds viewer to ?1 and the chat id to ?2. The query itself applies no membership or visibility
// filter, so it returns a record for any existing chat.
Json chat_record(Database& db, std::int64_t chat_id, std::int64_t viewer) {
  auto s = db.query((std::string(kRecordSelect) + "WHERE c.id = ?2").c_str(), viewer, chat_id);
  if (!s.step()) throw not_found("No such chat.");
  return record_of(db, s, viewer);
}

Json chat_records(Database& db, std::int64_t viewer, ChatList list, const std::string& argument) {
  // Only fixed texts are joined into the SQL. The viewer and the list argument go in as bound
  // values.
  const std::string sql = std::string(kRecordSelect) + list_filter(list) + kOrder;
  auto s = db.prepare(sql.c_str());
  s.bind(1, viewer);
  // Only Search and SharedWith use the argument; the other lists ignore it.
  if (list == ChatList::Search) s.bind(2, like_anywhere(argument));
  if (list == ChatList::SharedWith) s.bind(2, argument);
  Json records = Json::array();
  while (s.step()) {
    records.push_back(record_of(db, s, viewer));
    if (list == ChatList::Search && records.size() >= kMaxSearchResults) break;
  }
  return records;
}

// One row per chat the user is a member of. Unread counts messages after the user's read mark that
// are not their own and not deleted. The top-level names match entries of the counter list;
// each_chat holds the per-chat figures keyed by chat id text.
Json chat_counter_figures(Database& db, std::int64_t user_id) {
  enum { kChat, kIsPublic, kIsEvent, kIsFavorite, kIsMuted, kUnreadCount, kLastMessage };
  auto s = db.query(
      "SELECT c.id, c.is_public, c.is_event, COALESCE(s.is_favorite, 0), COALESCE(s.is_muted, 0), "
      "(SELECT COUNT(*) FROM messages x WHERE x.chat_id = c.id AND x.id > m.last_read_message_id "
      "AND x.author_id IS NOT m.user_id AND x.is_deleted = 0), "
      "(SELECT l.content FROM messages l WHERE l.chat_id = c.id ORDER BY l.id DESC LIMIT 1) "
      "FROM chat_members m JOIN chats c ON c.id = m.chat_id "
      "LEFT JOIN chat_settings s ON s.chat_id = c.id AND s.user_id = m.user_id "
      "WHERE m.user_id = ?",
      user_id);
  std::int64_t total = 0, personal = 0, shared = 0, events = 0, favorite = 0;
  Json each = Json::object();
  while (s.step()) {
    const std::int64_t unread = s.i64(kUnreadCount);
    Json entry = {{"messages", unread}};
    // last_message is left out for a chat with no messages.
    if (!s.is_null(kLastMessage)) entry["last_message"] = {{"content", parse_content(s.text(kLastMessage))}};
    each[std::to_string(s.i64(kChat))] = std::move(entry);
    // A muted chat keeps its own number but adds nothing to the badges.
    if (s.i64(kIsMuted) != 0) continue;
    total += unread;
    // Event status is tested first, so a public event chat counts toward events, not public.
    // Example: 3 unread in an unmuted public favourite chat add 3 to chats, chats_public and
    // chats_favorite.
    if (s.i64(kIsEvent) != 0) events += unread;
    else if (s.i64(kIsPublic) != 0) shared += unread;
    else personal += unread;
    if (s.i64(kIsFavorite) != 0) favorite += unread;
  }
  return {{"chats", total},           {"chats_personal", personal}, {"chats_public", shared},
          {"chats_events", events},   {"chats_favorite", favorite}, {"each_chat", each}};
}

}  // namespace qs
