// Stored messages, checked content, records per viewer and the frames that tell members about a change.
#include "areas/messages/messages.h"

#include "areas/polls/polls.h"
#include "areas/reactions/reactions.h"
#include "json_fields.h"

namespace qs {

namespace {

// The query ends with a space so callers can append their WHERE clause directly. Its column order
// must match MessageColumn.
constexpr const char* kMessageSelect =
    "SELECT id, chat_id, author_id, content, created_at, is_edited, is_deleted FROM messages ";
// These enumerators index the columns of kMessageSelect in order. Adding or reordering a column
// there needs the same change here.
enum MessageColumn { kId, kChat, kAuthor, kContent, kCreated, kEdited, kDeleted };

// Reads the statement's current row. The stored 0/1 flags become bools, and a NULL author becomes
// an empty optional.
Message message_of(const Statement& s) {
  return {s.i64(kId),        s.i64(kChat),          s.opt_i64(kAuthor),     s.text(kContent),
          s.i64(kCreated),   s.i64(kEdited) != 0,   s.i64(kDeleted) != 0};
}

// The parts of a record that depend on who reads it, besides the bookmark: their reaction and their votes.
void add_choices_of(Database& db, Json& record, const Message& m, std::int64_t viewer) {
  // The reactions entry is always replaced, so a record copied from another viewer's record ends
  // up with this viewer's summary.
  record["reactions"] = reaction_summary(db, m.id, viewer);
  // A deleted message shows no poll even if one is linked to it. Otherwise message_poll yields
  // null when no undeleted poll names this message.
  Json poll = m.is_deleted ? Json() : message_poll(db, m.id, viewer);
  // The key is erased rather than set to null, so a copied record loses a poll entry that no
  // longer applies and a record without a poll has no "poll" key at all.
  if (poll.is_null()) record.erase("poll");
  else record["poll"] = std::move(poll);
}

}  // namespace

// Matching on both ids means an id from another chat gives nullopt, just like an unknown id.
std::optional<Message> load_message(Database& db, std::int64_t chat_id, std::int64_t message_id) {
  auto s = db.query((std::string(kMessageSelect) + "WHERE id = ? AND chat_id = ?").c_str(), message_id, chat_id);
  if (!s.step()) return std::nullopt;
  return message_of(s);
}

// Deleted messages are included, lowest id first. A chat with no messages gives an empty vector.
std::vector<Message> chat_messages(Database& db, std::int64_t chat_id) {
  auto s = db.query((std::string(kMessageSelect) + "WHERE chat_id = ? ORDER BY id").c_str(), chat_id);
  std::vector<Message> out;
  while (s.step()) out.push_back(message_of(s));
  return out;
}

Message find_message(Ctx& ctx, const Chat& chat) {
  auto message = load_message(ctx.db, chat.id, ctx.id_param("message_id"));
  if (!message) throw not_found("No such message.");
  return *message;
}

// The chat is found from the message itself, so only {message_id} is needed. The message is then
// read again, limited to that chat.
std::pair<Chat, Message> visible_message(Ctx& ctx) {
  auto s = ctx.db.query("SELECT chat_id FROM messages WHERE id = ?", ctx.id_param("message_id"));
  if (!s.step()) throw not_found("No such message.");
  try {
    Chat chat = visible_chat(ctx, s.i64(0));
    return {chat, find_message(ctx, chat)};
  } catch (const ApiError& e) {
    // Whether a message exists in a chat one cannot see is not told either.
    if (e.status == 404) throw not_found("No such message.");
    throw;
  }
}

// author_id is optional, so a message with no author never matches, and nobody may act as its
// author.
void require_author(Ctx& ctx, const Message& message, const char* what) {
  if (message.author_id != ctx.user().user_id)
    throw forbidden(std::string("Only the author of a message may ") + what);
}

void refuse_deleted(const Message& message, const char* what) {
  if (message.is_deleted) throw bad_request(std::string("A deleted message cannot ") + what);
}

// The checks run in this order, and the first failure is what the caller sees. For example, a
// non-author editing a deleted message gets the 403, not the 400.
std::pair<Chat, Message> message_to_edit(Ctx& ctx) {
  Chat chat = visible_chat(ctx);
  require_member(chat, "edit messages in it.");
  Message message = find_message(ctx, chat);
  require_author(ctx, message, "edit it.");
  refuse_deleted(message, "be edited.");
  return {std::move(chat), std::move(message)};
}

// The content must be a non-empty object. If it holds `encrypt_data`, that string must be its only
// member: {"encrypt_data":"…","text":"x"} fails on the size check. In a secure chat, a plain
// {"text":"hi"} is refused.
Json checked_content(const Chat& chat, const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_object()) throw member_error(key, "must be an object");
  if (it->empty()) throw member_error(key, "is empty");
  const bool wrapped = it->contains("encrypt_data");
  if (wrapped && (it->size() != 1 || !(*it)["encrypt_data"].is_string()))
    throw member_error(key, "an encrypted content holds only the text `encrypt_data`");
  // Nothing reaches a secure chat in the clear.
  if (chat.is_secure && !wrapped) throw member_error(key, "must be encrypted in a secure chat");
  return *it;
}

// The limit applies to the re-serialized text as it will be stored, not to the bytes of the
// request.
std::string stored_content(const Json& content, const char* key) {
  std::string text = content.dump();
  if (text.size() > kMaxContentBytes)
    throw member_error(key, "is larger than the limit of 256 KiB (" + std::to_string(kMaxContentBytes) + " bytes)");
  return text;
}

// Parsing does not throw here. An unparsable row becomes an empty object, so one bad row still
// renders. Valid JSON that is not an object passes through unchanged.
Json parse_stored(const std::string& text) {
  auto content = Json::parse(text, nullptr, false);
  return content.is_discarded() ? Json::object() : content;
}

// ---------------------------------------------------------------------------------------------------------------

MessageRecords::MessageRecords(Database& db, const Chat& chat, std::int64_t viewer)
    : db_(db), chat_(chat), viewer_(viewer) {
  enum { kUser, kLastRead, kUsername, kAvatar };
  // Members are sorted by join time, with user id breaking ties, so `readed_by` lists readers in a
  // stable order.
  auto r = db.query(
      "SELECT m.user_id, m.last_read_message_id, u.username, u.avatar FROM chat_members m "
      "JOIN users u ON u.id = m.user_id WHERE m.chat_id = ? ORDER BY m.joined_at, m.user_id",
      chat.id);
  while (r.step())
    readers_.push_back({r.i64(kUser), r.i64(kLastRead),
                        {{"username", r.text(kUsername)},
                         {"user_avatar", r.is_null(kAvatar) ? Json() : Json(r.text(kAvatar))}}});
  // Only the viewer's bookmarks inside this chat are loaded; the join on messages limits them to
  // this chat.
  auto b = db.query(
      "SELECT b.message_id FROM message_bookmarks b JOIN messages x ON x.id = b.message_id "
      "WHERE b.user_id = ? AND x.chat_id = ?",
      viewer, chat.id);
  while (b.step()) bookmarked_.insert(b.i64(0));
}

Json MessageRecords::record(const Message& m) {
  // A message without an author is looked up, and cached, under key 0.
  const std::int64_t author = m.author_id.value_or(0);
  auto known = authors_.find(author);
  // authors_ caches each author's summary for the object's lifetime, so a list of many messages by
  // one author looks that author up only once.
  if (known == authors_.end()) known = authors_.emplace(author, user_summary(db_, author)).first;
  Json record = message_record(chat_, m.id, known->second, parse_stored(m.content), m.created);
  Json readers = Json::array();
  for (const auto& r : readers_)
    if (r.user_id != author && r.last_read >= m.id) readers.push_back(r.entry);
  record["is_edited"] = m.is_edited;
  record["is_deleted"] = m.is_deleted;
  record["is_bookmarked"] = bookmarked_.count(m.id) > 0;
  record["readed_by"] = std::move(readers);
  add_choices_of(db_, record, m, viewer_);
  return record;
}

// The shared part of the record is built once, with viewer 0. Each member then gets a copy with
// their own bookmark flag, reactions and votes. An unknown message gives an empty list.
MemberFrames member_frames(Database& db, const Chat& chat, std::int64_t message_id) {
  auto message = load_message(db, chat.id, message_id);
  if (!message) return {};
  const Json base = MessageRecords(db, chat, 0).record(*message);
  // A single query collects every member's bookmark of this message, instead of one query per
  // member.
  std::set<std::int64_t> bookmarked_by;
  auto s = db.query("SELECT user_id FROM message_bookmarks WHERE message_id = ?", message_id);
  while (s.step()) bookmarked_by.insert(s.i64(0));
  MemberFrames frames;
  for (auto uid : member_ids(db, chat.id)) {
    Json frame = base;
    frame["is_bookmarked"] = bookmarked_by.count(uid) > 0;
    // This runs reaction and poll queries once per member, so the cost grows with the size of the
    // chat.
    add_choices_of(db, frame, *message, uid);
    frames.emplace_back(uid, std::move(frame));
  }
  return frames;
}

void send_member_frames(App& app, const MemberFrames& frames) {
  for (const auto& [uid, frame] : frames) app.hub.publish_to_user("messages", uid, frame);
}

// Frames are built now, inside the transaction, so they show the change just written. Sending
// waits for the commit, so no member hears of a change that is rolled back.
void tell_members(Ctx& ctx, const Chat& chat, std::int64_t message_id, bool counters) {
  App& app = ctx.app;
  MemberFrames frames = member_frames(ctx.db, chat, message_id);
  std::vector<std::int64_t> members;
  // The member ids must be read before `frames` is moved into the callback on the next line.
  for (const auto& frame : frames) members.push_back(frame.first);
  ctx.after_commit([&app, frames = std::move(frames)] { send_member_frames(app, frames); });
  // Poll updates pass false, so their frames go out without a counters record.
  if (counters) announce_counters_to(ctx, members);
}

// Counts this user's messages in the chat that come after their read position, are not deleted and
// were not written by them. `IS NOT` also counts messages whose author is NULL. A non-member
// matches no row of the join and gets 0.
std::int64_t unread_count(Database& db, std::int64_t chat_id, std::int64_t user_id) {
  auto s = db.query(
      "SELECT COUNT(*) FROM messages x JOIN chat_members m ON m.chat_id = x.chat_id AND m.user_id = ?2 "
      "WHERE x.chat_id = ?1 AND x.id > m.last_read_message_id AND x.author_id IS NOT ?2 AND x.is_deleted = 0",
      chat_id, user_id);
  return s.step() ? s.i64(0) : 0;
}

}  // namespace qs
