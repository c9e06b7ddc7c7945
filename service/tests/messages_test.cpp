// Messages over HTTP: who reads, writes and changes them, checked content that is stored whole or not at all,
// edits, deletion and edit history, the read position with unread counts, search, tags, bookmarks, realtime
// frames, and link previews read from web pages.
#include "chat_helpers.h"
#include "service_fixture.h"

#include "areas/messages/messages.h"
#include "db.h"
#include "link_previews.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace qs_test;

namespace {

// Message ids arrive as JSON integers. Routes need them as decimal text.
std::string id_text(const Json& id) { return std::to_string(id.get<long long>()); }

// Builds /messages/v1/<chat>/message/<id>/<rest>. With rest empty, the path names the message
// itself. For example, chat "c1", id 7 and rest "update/" give /messages/v1/c1/message/7/update/.
std::string message_path(const std::string& chat, const Json& id, const std::string& rest = "") {
  return "/messages/v1/" + chat + "/message/" + id_text(id) + "/" + rest;
}

// Posts content as a new message and returns the stored record. A status other than 200 is
// recorded as a test failure, but the body is still returned so the caller carries on.
Json post(Service& s, const std::string& token, const std::string& chat, const Json& content) {
  auto r = s.call("POST", "/messages/v1/message/" + chat + "/create/", Json{{"content", content}}, token);
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.body;
}

// Returns the whole conversation as seen by the token's user. Callers read its "data" list of
// records and its "unread" count.
Json history_of(Service& s, const std::string& token, const std::string& chat) {
  auto r = s.call("GET", "/messages/v1/" + chat + "/all/", {}, token);
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.body;
}

// Returns the single record of a message, checking that the read succeeded.
Json one(Service& s, const std::string& token, const std::string& chat, const Json& id) {
  auto r = s.call("GET", message_path(chat, id), {}, token);
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.body;
}

// The message of that id in a list of records, or null.
Json with_id(const Json& records, const Json& id) {
  // Compares message_id as JSON values, so the id must have the same JSON type as the records'
  // ids.
  for (const auto& r : records)
    if (r["message_id"] == id) return r;
  return nullptr;
}

// Proves an outsider's channel got nothing: her next frame is her own note in her saved-messages chat.
void expect_no_frames_reached(Service& s, const std::string& token, Channel& channel) {
  // The first entry of the private-chat list is taken as the user's saved-messages chat.
  const std::string saved = s.call("GET", "/chats/v1/private/", {}, token).body[0]["chat_id"];
  // The frame count before the note lets wait_frames wait for exactly one more frame. The newest
  // frame must then be the note and not something from a chat the user is outside of.
  const std::size_t before = channel.frames().size();
  post(s, token, saved, {{"text", "my own note"}});
  const auto& frames = channel.wait_frames(before + 1);
  ASSERT_EQ(frames.size(), before + 1);
  EXPECT_EQ(Json::parse(frames.back())["content"]["text"], "my own note");
  for (std::size_t i = 1; i < before; ++i) ADD_FAILURE() << "an outsider received " << frames[i];
}

// Every byte the service keeps in its data directory (database, its journal, logs).
std::string stored_bytes(const Service& s) {
  // Concatenates the raw bytes of every entry in the data directory so a test can search them for
  // text. A directory that cannot be opened gives an empty string, because the loop condition
  // yields null at once.
  std::string all;
  g_autoptr(GDir) dir = g_dir_open(s.data_dir().c_str(), 0, nullptr);
  while (const char* name = dir ? g_dir_read_name(dir) : nullptr) {
    std::ifstream in(s.data_dir() + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    all += bytes.str();
  }
  return all;
}

// Returns 64 copies of one character. Each participant's wrapped chat key is filed under such a
// text in participants_keys.
std::string fp(char c) { return std::string(64, c); }

}  // namespace

TEST(Messages, OnlyMembersWriteOnlyAuthorsChangeAndPublicChatsAreOpenToRead) {
  Service s;
  // Three users: the first creates both chats, the second is a member of the personal chat only,
  // and the third belongs to neither.
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  const std::string trip = create_chat(s, ann, personal_with({"ben"}, "Trip"));
  const std::string club = create_chat(s, ann, public_chat("Club", "Chess on Fridays"));
  const Json plan = post(s, ann, trip, {{"text", "plan"}});
  const Json welcome = post(s, ann, club, {{"text", "welcome"}});

  struct Case {
    const char* who;
    // Holds a reference, which stays valid because the token strings are locals of this test that
    // outlive every case.
    const std::string& token;
    const char* method;
    std::string path;
    int status;
  };
  // Builds a message route from a chat and a message record, so the same message can be addressed
  // through its own chat or another one.
  auto at = [](const std::string& chat, const Json& m, const std::string& rest) {
    return message_path(chat, m["message_id"], rest);
  };
  // Tag routes are keyed by the message id alone, without a chat.
  const std::string tags = "/messages/v1/message/";
  const std::vector<Case> cases = {
      // A personal chat does not exist for an outsider, nor do its messages.
      {"outsider", cat, "GET", "/messages/v1/" + trip + "/all/", 404},
      {"outsider", cat, "GET", at(trip, plan, ""), 404},
      {"outsider", cat, "GET", "/messages/v1/chat/" + trip + "/search/?search_term=plan", 404},
      {"outsider", cat, "GET", at(trip, plan, "history/"), 404},
      {"outsider", cat, "PATCH", "/messages/v1/" + trip + "/last-read/", 404},
      {"outsider", cat, "PATCH", at(trip, plan, "update/"), 404},
      {"outsider", cat, "DELETE", at(trip, plan, "delete/"), 404},
      {"outsider", cat, "POST", at(trip, plan, "history/add/"), 404},
      {"outsider", cat, "GET", tags + id_text(plan["message_id"]) + "/tags/all/", 404},
      {"outsider", cat, "GET", tags + id_text(plan["message_id"]) + "/tag/x/add/", 404},
      {"outsider", cat, "POST", "/bookmarks/v1/message/" + trip + "/" + id_text(plan["message_id"]) + "/add/", 404},
      // A public chat reads like a page; writing in it needs joining.
      {"reader", cat, "GET", "/messages/v1/" + club + "/all/", 200},
      {"reader", cat, "GET", at(club, welcome, ""), 200},
      {"reader", cat, "GET", "/messages/v1/chat/" + club + "/search/?search_term=wel", 200},
      {"reader", cat, "GET", at(club, welcome, "history/"), 200},
      {"reader", cat, "GET", tags + id_text(welcome["message_id"]) + "/tags/all/", 200},
      {"reader", cat, "POST", "/bookmarks/v1/message/" + club + "/" + id_text(welcome["message_id"]) + "/add/", 200},
      {"reader", cat, "POST", "/messages/v1/message/" + club + "/create/", 403},
      {"reader", cat, "PATCH", "/messages/v1/" + club + "/last-read/", 403},
      {"reader", cat, "PATCH", at(club, welcome, "update/"), 403},
      {"reader", cat, "DELETE", at(club, welcome, "delete/"), 403},
      {"reader", cat, "POST", at(club, welcome, "history/add/"), 403},
      {"reader", cat, "GET", tags + id_text(welcome["message_id"]) + "/tag/x/add/", 403},
      // Members change only their own messages.
      {"member", ben, "PATCH", at(trip, plan, "update/"), 403},
      {"member", ben, "DELETE", at(trip, plan, "delete/"), 403},
      {"member", ben, "POST", at(trip, plan, "history/add/"), 403},
      // A message is found only in its own chat.
      {"author", ann, "GET", at(club, plan, ""), 404},
      {"author", ann, "PATCH", at(club, plan, "update/"), 404},
      {"author", ann, "POST", "/bookmarks/v1/message/" + club + "/" + id_text(plan["message_id"]) + "/add/", 404},
  };
  // One body serves every case. It carries new content, a history entry and a read position, so
  // any request that wrongly passed its checks would have something to change, and the checks
  // after the loop would see it.
  const Json body = {{"content", {{"text", "taken over"}}},
                     {"previous_content", {{"text", "forged"}}},
                     {"last_message_read", welcome["message_id"]}};
  for (const auto& c : cases) {
    auto r = s.call(c.method, c.path, body, c.token);
    EXPECT_EQ(r.status, c.status) << c.who << " " << c.method << " " << c.path << " " << r.raw;
    // A 404 answer must not carry the text of the message it hides.
    if (c.status == 404) {
      EXPECT_EQ(r.raw.find("plan"), std::string::npos) << c.path;
    }
  }
  // After all the cases, both messages still have their first content, are neither edited nor
  // deleted, and have no history.
  for (const auto& [chat, m, text] : {std::tuple{trip, plan, "plan"}, std::tuple{club, welcome, "welcome"}}) {
    const Json now = one(s, ann, chat, m["message_id"]);
    EXPECT_EQ(now["content"], Json({{"text", text}}));
    EXPECT_EQ(now["is_edited"], false);
    EXPECT_EQ(now["is_deleted"], false);
    EXPECT_EQ(s.call("GET", at(chat, m, "history/"), {}, ann).body, Json::array());
  }
  // A reader who has not joined has no read position, so the count is 0 rather than the number of
  // messages.
  EXPECT_EQ(history_of(s, cat, club)["unread"], 0) << "a reader who has not joined has no unread count";

  // The record carries every field the conversation reads, for members and readers alike.
  const Json record = history_of(s, cat, club)["data"][0];
  // Every listed member must be present in a reader's record.
  for (const char* f : {"message_id", "chat", "author", "author_avatar", "content", "creation_datetime", "is_edited",
                        "is_deleted", "is_bookmarked", "readed_by", "reactions"})
    EXPECT_TRUE(record.contains(f)) << f;
  // A message without a poll has no poll member at all, not a null one.
  EXPECT_FALSE(record.contains("poll"));
  EXPECT_EQ(record["chat"], club);
  EXPECT_EQ(record["author"], "ann");
  EXPECT_EQ(record["is_bookmarked"], true) << "the reader bookmarked it above";

  // The chats one may post to are those one is a member of.
  for (const auto& [token, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {ann, {trip, club}}, {ben, {trip}}, {cat, {}}}) {
    // Available chats are the chats one may post to. Each user sees their member chats plus the
    // saved-messages chat, hence the extra 1 in the size check, and every entry reports
    // is_subscribed true.
    auto list = s.call("GET", "/chats/v1/all-available-chats/", {}, token).body;
    ASSERT_TRUE(list.is_array()) << list.dump();
    EXPECT_EQ(list.size(), expected.size() + 1) << "and the saved-messages chat: " << list.dump();
    for (const auto& chat : expected) EXPECT_FALSE(in_list(list, chat).is_null()) << chat;
    for (const auto& record : list) EXPECT_EQ(record["additional_data"]["is_subscribed"], true);
  }
}

TEST(Messages, ContentIsCheckedAndStoredWholeOrNotAtAll) {
  Service s;
  const std::string ann = signed_in(s, "ann");
  signed_in(s, "ben");
  const std::string trip = create_chat(s, ann, personal_with({"ben"}, "Trip"));
  const Json first = post(s, ann, trip, {{"text", "first"}});
  const std::string update = message_path(trip, first["message_id"], "update/");

  // 300 KiB of text exceeds the limit that the refusal below names as 256 KiB.
  const Json too_large = {{"text", std::string(300 * 1024, 'x')}};
  // Copies a body and sets one member, so each bad case is the good update with a single fault.
  auto with = [](Json body, const char* member, Json value) {
    body[member] = value;
    return body;
  };
  const Json good = {{"content", {{"text", "second"}}}};
  struct Case {
    const char* name;
    Json body;
  };
  // Each body breaks one rule: content missing, not an object or empty; encrypt_data mixed with
  // other members; content over the limit; a non-boolean not_update; a gallery_list that is not a
  // list; a gallery item of an unknown type; a file that is not a link.
  const std::vector<Case> bad = {
      {"no content", Json::object()},
      {"content not an object", {{"content", "second"}}},
      {"empty content", {{"content", Json::object()}}},
      {"wrapper with more", {{"content", {{"encrypt_data", "x"}, {"text", "leak"}}}}},
      {"content over the limit", {{"content", too_large}}},
      {"not_update not a boolean", with(good, "not_update", "yes")},
      {"gallery_list not a list", with(good, "gallery_list", "a.png")},
      {"gallery item of an unknown type",
       with(good, "gallery_list", Json::array({{{"type", "image"}, {"file", "https://files.example/a.png"}},
                                               {{"type", "sticker"}, {"file", "https://files.example/b.png"}}}))},
      {"gallery item that is no link", with(good, "gallery_list", Json::array({{{"type", "file"}, {"file", "/etc/passwd"}}}))},
  };
  // All bad bodies go to the update route of the existing message. Each must get 400 with a string
  // detail.
  for (const auto& c : bad) {
    auto r = s.call("PATCH", update, c.body, ann);
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.raw;
    EXPECT_TRUE(r.body["detail"].is_string()) << c.name;
  }
  // Creating a message applies the same size limit as updating one.
  auto refused = s.call("POST", "/messages/v1/message/" + trip + "/create/", Json{{"content", too_large}}, ann);
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body["detail"].get<std::string>().find("256 KiB"), std::string::npos) << refused.raw;

  // Nothing of the refused requests was kept: no message, no change, no gallery entry.
  EXPECT_EQ(history_of(s, ann, trip)["data"].size(), 1u);
  const Json now = one(s, ann, trip, first["message_id"]);
  EXPECT_EQ(now["content"], Json({{"text", "first"}}));
  EXPECT_EQ(now["is_edited"], false);
  {
    // The gallery table is read straight from the database file, because a stray gallery row from
    // a refused request would not show in message records.
    qs::Database db(s.data_dir() + "/quorbit.sqlite3");
    EXPECT_FALSE(db.query("SELECT 1 FROM message_gallery").step());
  }

  // A long text well inside the limit goes through whole.
  const std::string long_text(100 * 1000, 'y');
  // 100,000 characters are within the limit and come back whole.
  EXPECT_EQ(post(s, ann, trip, {{"text", long_text}})["content"]["text"], long_text);
}

TEST(Messages, ASecureChatKeepsNoPlaintext) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  Json body = personal_with({"ben"});
  // participants_keys maps each username to a fingerprint and the chat key wrapped for that user.
  body["is_secure"] = true;
  body["participants_keys"] = {{"ann", {{fp('a'), "wrapped-for-ann"}}}, {"ben", {{fp('b'), "wrapped-for-ben"}}}};
  const std::string chat = create_chat(s, ann, body);
  const std::string secret = "sunflower seeds at noon";
  // Content in a secure chat must consist of encrypt_data alone.
  const Json sealed = {{"encrypt_data", "U2FsdGVkX1+c1ph3rt3xt0001"}};
  const Json m = post(s, ann, chat, sealed);
  EXPECT_EQ(m["content"], sealed);

  const Json plain = {{"text", secret}};
  // Plaintext in a new message, in an update or in a history entry is refused in a secure chat.
  const std::vector<std::tuple<const char*, std::string, Json>> attempts = {
      {"POST", "/messages/v1/message/" + chat + "/create/", {{"content", plain}}},
      {"PATCH", message_path(chat, m["message_id"], "update/"), {{"content", plain}}},
      {"POST", message_path(chat, m["message_id"], "history/add/"), {{"previous_content", plain}}},
  };
  for (const auto& [method, path, request] : attempts) EXPECT_EQ(s.call(method, path, request, ann).status, 400) << path;

  // A history entry holding only encrypt_data is accepted and read back unchanged by the other
  // member.
  const Json earlier = {{"encrypt_data", "U2FsdGVkX1+c1ph3rt3xt0000"}};
  ASSERT_EQ(s.call("POST", message_path(chat, m["message_id"], "history/add/"), Json{{"previous_content", earlier}}, ann)
                .status,
            200);
  EXPECT_EQ(s.call("GET", message_path(chat, m["message_id"], "history/"), {}, ben).body[0]["previous_content"], earlier);
  EXPECT_EQ(history_of(s, ben, chat)["data"][0]["content"], sealed);
  // The service cannot read encrypted content, so it finds nothing in it.
  for (const char* term : {"sunflower", "U2FsdGVk", "encrypt"})
    EXPECT_EQ(s.call("GET", "/messages/v1/chat/" + chat + "/search/?search_term=" + term, {}, ben).body["data"],
              Json::array())
        << term;

  // Finding the accepted ciphertext shows that the scanned files are where messages are stored.
  // The secret text was only ever sent in refused requests, so its absence shows they left nothing
  // on disk.
  const std::string bytes = stored_bytes(s);
  EXPECT_NE(bytes.find("c1ph3rt3xt0001"), std::string::npos) << "the files read are where the messages are";
  EXPECT_EQ(bytes.find("sunflower"), std::string::npos);
}

TEST(Messages, EditsDeletionAndHistoryReachMembersOnly) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  const std::string trip = create_chat(s, ann, personal_with({"ben"}, "Trip"));
  // The listeners open before any message is posted, so no frame is missed. The third user is not
  // a member of the chat.
  auto ben_messages = listen(s, "messages", ben);
  auto cat_messages = listen(s, "messages", cat);

  const Json m = post(s, ann, trip, {{"text", "Lunch at one"}});
  const Json id = m["message_id"];
  auto edited = s.call("PATCH", message_path(trip, id, "update/"), Json{{"content", {{"text", "Lunch at two"}}}}, ann);
  ASSERT_EQ(edited.status, 200) << edited.raw;
  EXPECT_EQ(edited.body["is_edited"], true);
  EXPECT_EQ(edited.body["content"]["text"], "Lunch at two");
  // The predicate skips the frame of the original post and waits for the one marked as edited.
  Json frame = wait_frame(*ben_messages, [&](const Json& f) { return f["message_id"] == id && f["is_edited"] == true; });
  ASSERT_FALSE(frame.is_null()) << "the edit reached the other member";
  EXPECT_EQ(frame["content"]["text"], "Lunch at two");

  // Earlier versions are kept exactly as sent.
  const Json before = {{"text", "Lunch at one"}, {"quote", {{"author", "zoë"}, {"content", {{"text", "¿cuándo?"}}}}}};
  ASSERT_EQ(s.call("POST", message_path(trip, id, "history/add/"), Json{{"previous_content", before}}, ann).status, 200);
  auto history = s.call("GET", message_path(trip, id, "history/"), {}, ben).body;
  ASSERT_EQ(history.size(), 1u) << history.dump();
  EXPECT_EQ(history[0]["previous_content"], before);
  EXPECT_TRUE(history[0]["change_datetime"].is_number_integer());

  // A finished upload replaces the content without making it an edit; its files are kept for the gallery.
  const Json photo = post(s, ann, trip, {{"text", "view"}, {"media", {{{"id", 1}, {"type", "image"}, {"status", "uploading"}}}}});
  const Json uploaded = {{"text", "view"},
                         {"media", {{{"id", 1}, {"type", "image"}, {"status", "upload"}, {"url", "https://files.example/v.jpg"}}}}};
  // Two rounds send the finished content with not_update true. Neither round marks the message as
  // edited.
  for (int round = 0; round < 2; ++round) {
    Json gallery = Json::array({{{"type", "image"}, {"file", "https://files.example/v.jpg"}}});
    // The second round sends the image again plus a video.
    if (round == 1) gallery.push_back({{"type", "video"}, {"file", "https://files.example/v.mp4"}});
    auto done = s.call("PATCH", message_path(trip, photo["message_id"], "update/"),
                       Json{{"content", uploaded}, {"not_update", true}, {"gallery_list", gallery}}, ann);
    ASSERT_EQ(done.status, 200) << done.raw;
    EXPECT_EQ(done.body["is_edited"], false);
    EXPECT_EQ(done.body["content"], uploaded);
  }
  {
    qs::Database db(s.data_dir() + "/quorbit.sqlite3");
    enum { kType, kFile };
    // The gallery rows equal the last list sent, in order, so the image sent in both rounds is
    // stored once.
    auto rows = db.query("SELECT type, file FROM message_gallery WHERE message_id = ? ORDER BY id",
                         photo["message_id"].get<std::int64_t>());
    std::vector<std::pair<std::string, std::string>> found;
    while (rows.step()) found.emplace_back(rows.text(kType), rows.text(kFile));
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"image", "https://files.example/v.jpg"},
                                                                       {"video", "https://files.example/v.mp4"}}));
  }

  // Deleting keeps the message's place but nothing it said, earlier versions included.
  ASSERT_EQ(s.call("DELETE", message_path(trip, id, "delete/"), {}, ann).status, 200);
  // The deletion frame carries empty content, so members no longer receive what the message said.
  frame = wait_frame(*ben_messages, [&](const Json& f) { return f["message_id"] == id && f["is_deleted"] == true; });
  ASSERT_FALSE(frame.is_null());
  EXPECT_EQ(frame["content"], Json::object());
  // The deleted message keeps its place among the two messages of the chat, with empty content,
  // and its earlier versions are gone.
  const Json after = history_of(s, ben, trip);
  ASSERT_EQ(after["data"].size(), 2u);
  EXPECT_EQ(with_id(after["data"], id)["is_deleted"], true);
  EXPECT_EQ(with_id(after["data"], id)["content"], Json::object());
  EXPECT_EQ(s.call("GET", message_path(trip, id, "history/"), {}, ben).body, Json::array());
  // A deleted message can no longer be updated or given history.
  EXPECT_EQ(s.call("PATCH", message_path(trip, id, "update/"), Json{{"content", {{"text", "back"}}}}, ann).status, 400);
  EXPECT_EQ(s.call("POST", message_path(trip, id, "history/add/"), Json{{"previous_content", {{"text", "x"}}}}, ann)
                .status,
            400);

  // The non-member's channel received none of the frames of this test.
  expect_no_frames_reached(s, cat, *cat_messages);
}

TEST(Messages, ReadPositionOnlyMovesForwardAndDrivesUnreadCounts) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  const std::string trip = create_chat(s, ann, personal_with({"ben"}, "Trip"));
  // A second chat supplies a message id that belongs to a different chat.
  const std::string other = create_chat(s, ann, personal_with({"ben"}, "Other"));
  const Json elsewhere = post(s, ann, other, {{"text", "elsewhere"}});
  std::vector<Json> ids;
  for (const char* text : {"one", "two", "three"}) ids.push_back(post(s, ann, trip, {{"text", text}})["message_id"]);
  // Marking the other chat read leaves only the three messages of the first chat unread.
  ASSERT_EQ(s.call("GET", "/chats/v1/chat/" + other + "/mark-as-read/", {}, ben).status, 200);
  EXPECT_EQ(history_of(s, ben, trip)["unread"], 3);
  EXPECT_EQ(counters(s, ben)["each_chat"][trip]["messages"], 3);
  auto ann_messages = listen(s, "messages", ann);
  const std::string last_read = "/messages/v1/" + trip + "/last-read/";

  // Reading up to the second of three messages leaves 1 unread, and the answer reports both the
  // position and the count.
  auto read = s.call("PATCH", last_read, Json{{"last_message_read", ids[1]}}, ben);
  ASSERT_EQ(read.status, 200) << read.raw;
  EXPECT_EQ(read.body, Json({{"last_message_read", ids[1]}, {"unread", 1}}));
  // The author receives a frame for the message that was read, whose readed_by names the reader
  // and carries an avatar member.
  const Json frame = wait_frame(*ann_messages, [&](const Json& f) { return f["message_id"] == ids[1]; });
  ASSERT_FALSE(frame.is_null()) << "the author sees the new reader";
  ASSERT_EQ(frame["readed_by"].size(), 1u);
  EXPECT_EQ(frame["readed_by"][0]["username"], "ben");
  EXPECT_TRUE(frame["readed_by"][0].contains("user_avatar"));

  // Every message up to the read position lists the reader, so the first two show one reader each
  // and the third shows none.
  const Json seen_by_ann = history_of(s, ann, trip)["data"];
  for (std::size_t k = 0; k < ids.size(); ++k)
    EXPECT_EQ(with_id(seen_by_ann, ids[k])["readed_by"].size(), k < 2 ? 1u : 0u) << "message " << k;
  EXPECT_EQ(counters(s, ben)["each_chat"][trip]["messages"], 1);

  // Earlier positions and anything that is not a message of this chat change nothing.
  struct Case {
    const char* name;
    Json body;
    int status;
  };
  // An earlier message answers 200 but leaves the position at the second message. Everything else
  // is refused: a message of another chat, an unknown id, a non-number and a missing field.
  const std::vector<Case> cases = {
      {"an earlier message", {{"last_message_read", ids[0]}}, 200},
      {"a message of another chat", {{"last_message_read", elsewhere["message_id"]}}, 400},
      {"no such message", {{"last_message_read", 999999}}, 400},
      {"not a number", {{"last_message_read", "three"}}, 400},
      {"nothing", Json::object(), 400},
  };
  for (const auto& c : cases) {
    auto r = s.call("PATCH", last_read, c.body, ben);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.raw;
    if (r.status == 200) {
      EXPECT_EQ(r.body["last_message_read"], ids[1]) << c.name;
    }
  }
  EXPECT_EQ(history_of(s, ben, trip)["unread"], 1);
  // The reader's chat list reports the read position as last_message_id, still the second message.
  EXPECT_EQ(in_list(s.call("GET", "/chats/v1/private/", {}, ben).body, trip)["additional_data"]["last_message_id"],
            ids[1]);

  // A deleted message is nothing left to read; one's own message is read by writing it.
  ASSERT_EQ(s.call("DELETE", message_path(trip, ids[2], "delete/"), {}, ann).status, 200);
  EXPECT_EQ(history_of(s, ben, trip)["unread"], 0);
  EXPECT_EQ(counters(s, ben)["each_chat"][trip]["messages"], 0);
  // Posting counts as reading for the writer, whose count stays 0. The other member gets 1 unread,
  // and earlier messages keep their readers.
  const Json reply = post(s, ben, trip, {{"text", "four"}});
  EXPECT_EQ(history_of(s, ben, trip)["unread"], 0);
  EXPECT_EQ(history_of(s, ann, trip)["unread"], 1);
  EXPECT_EQ(counters(s, ann)["each_chat"][trip]["messages"], 1);
  EXPECT_EQ(with_id(history_of(s, ann, trip)["data"], ids[0])["readed_by"][0]["username"], "ben");
}

TEST(Messages, SearchMatchesTheTextReadersSee) {
  Service s;
  const std::string ann = signed_in(s, "ann");
  signed_in(s, "ben");
  const std::string trip = create_chat(s, ann, personal_with({"ben"}, "Trip"));
  // Texts carry HTML markup and an entity. Search matches the text readers see, not the markup.
  const std::vector<std::string> texts = {"<p>Hello <b>World</b></p>", "hello again", "<span class=\"x\">plain</span>",
                                          "Fish &amp; chips<br>tonight", "hello, soon deleted"};
  std::vector<Json> ids;
  for (const auto& text : texts) ids.push_back(post(s, ann, trip, {{"text", text}})["message_id"]);
  // A media-only message has no text and must never match.
  post(s, ann, trip, {{"media", {{{"id", 1}, {"type", "image"}}}}});
  // The fifth message contains "hello" but is deleted, so no search finds it.
  ASSERT_EQ(s.call("DELETE", message_path(trip, ids[4], "delete/"), {}, ann).status, 200);

  struct Case {
    std::string term;
    const char* oldest_first;
    std::vector<std::size_t> found;
  };
  // "hello" matches the first two messages. oldest_first reverses their order. Words across tags
  // match regardless of case. A word that appears only in markup finds nothing. The entity and
  // <br> read as "&" and a space. An empty term finds nothing.
  const std::vector<Case> cases = {
      {"hello", "1", {0, 1}},
      {"hello", "0", {1, 0}},
      {"HELLO%20WORLD", "1", {0}},
      {"span", "1", {}},
      {"fish%20%26%20chips%20tonight", "1", {3}},
      {"", "1", {}},
  };
  for (const auto& c : cases) {
    // Terms are written already percent-encoded and are sent as they stand.
    auto r = s.call("GET", "/messages/v1/chat/" + trip + "/search/?search_term=" + c.term + "&oldest_first=" +
                               c.oldest_first,
                    {}, ann);
    ASSERT_EQ(r.status, 200) << r.raw;
    std::vector<Json> got;
    for (const auto& m : r.body["data"]) got.push_back(m["message_id"]);
    std::vector<Json> wanted;
    for (auto k : c.found) wanted.push_back(ids[k]);
    EXPECT_EQ(got, wanted) << c.term << " oldest_first=" << c.oldest_first;
  }
}

TEST(Messages, TagsAreSharedAndBookmarksAreEachReadersOwn) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  const std::string club = create_chat(s, ann, public_chat("Club", "Chess on Fridays"));
  // The second user joins the public chat, so tagging and bookmarking act as a member.
  ASSERT_EQ(s.call("POST", "/chats/v1/chat/" + club + "/join/", {}, ben).status, 200);
  const Json m = post(s, ann, club, {{"text", "Opening theory tonight"}});
  const std::string tag = "/messages/v1/message/" + id_text(m["message_id"]) + "/tag/";
  const std::string all_tags = "/messages/v1/message/" + id_text(m["message_id"]) + "/tags/all/";

  struct Step {
    const char* method;
    std::string tag;
    const char* action;
    int status;
  };
  // A duplicate add gives 400. A tag containing a space is accepted. A 43-character tag and a tag
  // of only a space are refused. A second removal gives 404. A removed tag can be added again.
  const std::vector<Step> steps = {
      {"GET", "chess", "add", 200},       {"GET", "chess", "add", 400},   {"GET", "Paris%202024", "add", 200},
      {"GET", std::string(43, 't'), "add", 400}, {"GET", "%20", "add", 400},
      {"DELETE", "chess", "remove", 200}, {"DELETE", "chess", "remove", 404},
      {"GET", "chess", "add", 200},
  };
  for (const auto& step : steps) {
    auto r = s.call(step.method, tag + step.tag + "/" + step.action + "/", {}, ben);
    EXPECT_EQ(r.status, step.status) << step.action << " " << step.tag << ": " << r.raw;
  }
  // Tags belong to the message, not the user, so another member adding the same tag gets the
  // duplicate refusal.
  auto duplicate = s.call("GET", tag + "chess/add/", {}, ann);
  EXPECT_EQ(duplicate.status, 400);
  EXPECT_EQ(duplicate.body["detail"], "This tag has already been assigned");
  // The full list holds each remaining tag exactly once.
  EXPECT_EQ(s.call("GET", all_tags, {}, ann).body, Json::parse(R"([{"tag_name":"Paris 2024"},{"tag_name":"chess"}])"));

  // Bookmarks: ben's flag is his alone, in the history, in one message and in the frames of a change.
  const std::string bookmark = "/bookmarks/v1/message/" + club + "/" + id_text(m["message_id"]);
  // Bookmarking twice succeeds both times.
  for (int twice = 0; twice < 2; ++twice) ASSERT_EQ(s.call("POST", bookmark + "/add/", {}, ben).status, 200);
  // Reads one user's is_bookmarked flag from the single-message route.
  auto flag = [&](const std::string& token) { return one(s, token, club, m["message_id"])["is_bookmarked"]; };
  EXPECT_EQ(flag(ben), true);
  EXPECT_EQ(flag(ann), false);
  EXPECT_EQ(with_id(history_of(s, ben, club)["data"], m["message_id"])["is_bookmarked"], true);
  EXPECT_EQ(with_id(history_of(s, ann, club)["data"], m["message_id"])["is_bookmarked"], false);
  // Both users listen, so the frame of one edit can be checked per receiver.
  auto ann_messages = listen(s, "messages", ann);
  auto ben_messages = listen(s, "messages", ben);
  ASSERT_EQ(s.call("PATCH", message_path(club, m["message_id"], "update/"), Json{{"content", {{"text", "Endgames"}}}},
                   ann)
                .status,
            200);
  auto is_update = [&](const Json& f) { return f["message_id"] == m["message_id"] && f["is_edited"] == true; };
  // Each receiver's frame of the same edit carries that receiver's own bookmark flag.
  EXPECT_EQ(wait_frame(*ben_messages, is_update)["is_bookmarked"], true);
  EXPECT_EQ(wait_frame(*ann_messages, is_update)["is_bookmarked"], false);
  // After removal, the flag reads false again.
  ASSERT_EQ(s.call("DELETE", bookmark + "/remove/", {}, ben).status, 200);
  EXPECT_EQ(flag(ben), false);
}

// ---------------------------------------------------------------------------------------------------------------

TEST(LinkPreviews, OpenGraphFactsAreReadFromTheHead) {
  const std::string page = "https://news.example/a/story.html";
  struct Case {
    const char* name;
    std::string html;
    Json expected;  // {title, description, image}, or null for no preview
  };
  const std::string filler(600, ' ');
  // The cases cover several things. Attribute order, quoting and tag case do not matter. Entities
  // are decoded. Whitespace in a title is collapsed. Non-http(s) images are dropped. Tags inside
  // scripts and comments are ignored. The first of repeated tags wins. Titles of 400 characters
  // are cut to 300. A page naming nothing gives no preview. A page cut off mid-attribute still
  // yields what it started.
  const std::vector<Case> cases = {
      {"og tags in any attribute order and quoting",
       R"(<html><head><title>Site</title><meta property="og:title" content="Trip &amp; Plans">)"
       R"(<meta content='Three days in Lyon' property='og:description'><META PROPERTY=og:image CONTENT=/img/c.png>)",
       {{"title", "Trip & Plans"}, {"description", "Three days in Lyon"}, {"image", "https://news.example/img/c.png"}}},
      {"title and description meta when og tags are missing",
       "<head><title>\n  Just   a title </title><meta name=\"description\" content=\"About &#233;t&#xE9;\"></head>",
       {{"title", "Just a title"}, {"description", "About été"}, {"image", ""}}},
      {"only http(s) images", R"(<meta property="og:title" content="T"><meta property="og:image" content="javascript:x">)",
       {{"title", "T"}, {"description", ""}, {"image", ""}}},
      {"tags inside scripts and comments name nothing",
       R"(<script>"<meta property='og:title' content='Fake'>"</script><!-- <title>Old</title> --><title>Real</title>)",
       {{"title", "Real"}, {"description", ""}, {"image", ""}}},
      {"the first of repeated tags", R"(<meta property="og:title" content="One"><meta property="og:title" content="Two">)",
       {{"title", "One"}, {"description", ""}, {"image", ""}}},
      {"long titles are cut", "<title>" + std::string(400, 'w') + "</title>",
       {{"title", std::string(300, 'w')}, {"description", ""}, {"image", ""}}},
      {"a page that names nothing", "<html><body>" + filler + "</body></html>", nullptr},
      {"a cut-off page", "<html><head><meta property=\"og:title\" content=\"Half", {{"title", "Half"}, {"description", ""}, {"image", ""}}},
  };
  for (const auto& c : cases) {
    // The third argument becomes the preview's url member, and the second is the page that
    // relative links resolve against.
    auto preview = qs::read_link_preview(c.html, page, "https://short.example/x");
    if (c.expected.is_null()) {
      EXPECT_FALSE(preview) << c.name << ": " << preview->dump();
      continue;
    }
    ASSERT_TRUE(preview) << c.name;
    Json expected = c.expected;
    expected["url"] = "https://short.example/x";
    EXPECT_EQ(*preview, expected) << c.name;
  }
}

// Each address is checked with and without the loopback flag. The flag allows only the loopback
// addresses, including the IPv4-mapped one. Every other non-public address in the table stays
// refused either way.
TEST(LinkPreviews, OnlyPublicAddressesAreFetched) {
  struct Case {
    const char* address;
    bool allowed;
    bool allowed_with_loopback;
  };
  const std::vector<Case> cases = {
      {"93.184.216.34", true, true},  {"2606:2800:220:1::1", true, true},
      {"127.0.0.1", false, true},     {"127.10.0.1", false, true},       {"::1", false, true},
      {"::ffff:127.0.0.1", false, true},
      {"10.1.2.3", false, false},     {"172.16.0.9", false, false},     {"192.168.1.1", false, false},
      {"169.254.169.254", false, false}, {"100.64.0.1", false, false},  {"0.0.0.0", false, false},
      {"::", false, false},           {"fe80::1", false, false},        {"fd12:3456::1", false, false},
      {"::ffff:10.0.0.1", false, false}, {"224.0.0.1", false, false},   {"255.255.255.255", false, false},
  };
  for (const auto& c : cases) {
    // A null result would mean the text failed to parse, so the test stops before checking it.
    g_autoptr(GInetAddress) address = g_inet_address_new_from_string(c.address);
    ASSERT_NE(address, nullptr) << c.address;
    EXPECT_EQ(qs::preview_address_allowed(address, false), c.allowed) << c.address;
    EXPECT_EQ(qs::preview_address_allowed(address, true), c.allowed_with_loopback) << c.address << " (loopback allowed)";
  }
}

TEST(LinkPreviews, LinksAreTakenFromTheText) {
  struct Case {
    std::string text;
    std::vector<std::string> links;
  };
  // Entities in links are decoded, and a link in both href and text is returned once. Trailing
  // punctuation and brackets are left out, and scheme case is kept. Only http and https count, so
  // bare hosts, other schemes and schemes without a host give nothing. At most three links are
  // kept, the first three.
  const std::vector<Case> cases = {
      {R"(<p>See <a href="https://a.example/x?y=1&amp;z=2">https://a.example/x?y=1&amp;z=2</a>.</p>)",
       {"https://a.example/x?y=1&z=2"}},
      {"HTTP://B.example/path, then (http://c.example/q)!", {"HTTP://B.example/path", "http://c.example/q"}},
      {"ftp://d.example file:///etc/passwd javascript:alert(1) www.e.example", {}},
      {"xhttp://f.example https:// http://", {}},
      {"http://1.example http://2.example http://3.example http://4.example",
       {"http://1.example", "http://2.example", "http://3.example"}},
  };
  // The second argument caps how many links are returned.
  for (const auto& c : cases) EXPECT_EQ(qs::links_in_text(c.text, 3), c.links) << c.text;
}

namespace {

// A small web site in the test process, on a loopback port, counting the requests of each page.
class PageServer {
 public:
  // Listens on port 0 for IPv4 on loopback, so the system picks a free port. The chosen port is
  // then read back from the first listening URI. A failure to listen throws with GLib's message.
  PageServer() : server_(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(server_.get(), nullptr, &PageServer::serve, this, nullptr);
    g_autoptr(GError) error = nullptr;
    if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error))
      throw std::runtime_error(error->message);
    GSList* uris = soup_server_get_uris(server_.get());
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  // The host can be changed, e.g. to "localhost", to reach the same site under a name instead of
  // an address.
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }
  // Number of requests for a path so far, 0 for a path never asked for.
  int hits(const std::string& path) const {
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
  }

 private:
  static void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
    // Every request is counted before it is answered, unknown paths and the stalled one included.
    ++static_cast<PageServer*>(self)->hits_[path];
    const std::string p = path;
    auto answer = [msg](const char* type, const std::string& body) {
      soup_server_message_set_status(msg, 200, nullptr);
      // SOUP_MEMORY_COPY copies the body, so the local string may go away once this returns.
      soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
    };
    // /page has all three facts and a 4000-character body. /big puts its description after a 700
    // KiB comment. /moved redirects to /page. /stall is paused and never answered.
    if (p == "/page")
      answer("text/html; charset=utf-8",
             R"(<html><head><title>Ignored</title><meta property="og:title" content="Trip &amp; Plans">)"
             R"(<meta property="og:description" content="Three days in Lyon">)"
             R"(<meta property="og:image" content="/img/cover.png"></head><body>)" + std::string(4000, '.') +
                 "</body></html>");
    else if (p == "/titled") answer("text/html", "<html><head><title>Just a title</title></head></html>");
    else if (p == "/picture") answer("image/png", "\x89PNG\r\n\x1a\n");
    else if (p == "/big")
      answer("text/html", "<html><head><title>Big</title><!--" + std::string(700 * 1024, 'x') +
                              "--><meta property=\"og:description\" content=\"too far\"></head></html>");
    else if (p == "/moved") soup_server_message_set_redirect(msg, 302, "/page");
    else if (p == "/stall") soup_server_message_pause(msg);  // never answers
    else soup_server_message_set_status(msg, 404, nullptr);
  }

  // Owns the server, which stops serving when the PageServer is destroyed.
  qs::GObjectPtr<SoupServer> server_;
  int port_ = 0;
  std::map<std::string, int> hits_;
};

}  // namespace

TEST(LinkPreviews, PagesAreReadAfterTheMessageIsStored) {
  PageServer site;
  // --allow-loopback-previews lets the service fetch from this loopback site.
  Service s({"--dev-outbox", "--allow-loopback-previews"});
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  const std::string trip = create_chat(s, ann, personal_with({"ben"}, "Trip"));
  auto ben_messages = listen(s, "messages", ben);
  auto cat_messages = listen(s, "messages", cat);
  auto previews_of = [&](const Json& id) {
    return wait_frame(*ben_messages, [&](const Json& f) { return f["message_id"] == id && f["content"].contains("ogp"); });
  };

  // A page that fails gives no preview and does not hold the message up.
  const Json failing = post(s, ann, trip, {{"text", "gone: " + site.url("/missing")}});
  // The message comes back before any page is read, so its first record has no previews.
  EXPECT_FALSE(failing["content"].contains("ogp"));
  // Waits up to 250 × 20 ms = 5 s for the service to ask for the page.
  for (int i = 0; i < 250 && site.hits("/missing") == 0; ++i) spin(20);
  // The failing page is asked for once.
  ASSERT_EQ(site.hits("/missing"), 1);

  const std::string page = site.url("/page");
  const Json m = post(s, ann, trip,
                      {{"text", "<p>See <a href=\"" + page + "\">" + page + "</a>, " + site.url("/missing") +
                                    " and " + site.url("/titled") + ".</p>"},
                       {"ogp", {{{"url", "https://bank.example"}, {"title", "Sent by the client"}}}}});
  EXPECT_FALSE(m["content"].contains("ogp")) << "previews are the service's to fill";
  Json frame = previews_of(m["message_id"]);
  ASSERT_FALSE(frame.is_null()) << "no preview frame";
  // The failing link gives no entry. The others keep their order in the text and get absolute
  // image links.
  const Json expected = {
      {{"url", page}, {"title", "Trip & Plans"}, {"description", "Three days in Lyon"}, {"image", site.url("/img/cover.png")}},
      {{"url", site.url("/titled")}, {"title", "Just a title"}, {"description", ""}, {"image", ""}}};
  EXPECT_EQ(frame["content"]["ogp"], expected);
  EXPECT_EQ(one(s, ann, trip, m["message_id"])["content"]["ogp"], expected) << "stored";
  EXPECT_FALSE(one(s, ann, trip, failing["message_id"])["content"].contains("ogp"));

  // Redirects are followed; pictures name nothing; a page is read only up to the size cap.
  const Json more = post(s, ann, trip, {{"text", site.url("/moved") + " " + site.url("/picture") + " " + site.url("/big")}});
  frame = previews_of(more["message_id"]);
  ASSERT_FALSE(frame.is_null());
  EXPECT_EQ(frame["content"]["ogp"],
            Json::array({{{"url", site.url("/moved")}, {"title", "Trip & Plans"}, {"description", "Three days in Lyon"},
                          {"image", site.url("/img/cover.png")}},
                         {{"url", site.url("/big")}, {"title", "Big"}, {"description", ""}, {"image", ""}}}));

  // The previews stay while the text does (a finished upload sends the content without them) and go with it.
  Json content = {{"text", m["content"]["text"]}, {"media", {{{"id", 1}, {"type", "file"}, {"status", "upload"}}}}};
  auto kept = s.call("PATCH", message_path(trip, m["message_id"], "update/"), Json{{"content", content}, {"not_update", true}}, ann);
  ASSERT_EQ(kept.status, 200) << kept.raw;
  EXPECT_EQ(kept.body["content"]["ogp"], expected);
  // Changed text drops the previews, even when the client sends them along.
  content = {{"text", "no links any more"}, {"ogp", expected}};
  auto changed = s.call("PATCH", message_path(trip, m["message_id"], "update/"), Json{{"content", content}}, ann);
  EXPECT_FALSE(changed.body["content"].contains("ogp")) << changed.raw;

  expect_no_frames_reached(s, cat, *cat_messages);
}

TEST(LinkPreviews, LoopbackPagesAreNotFetchedWithoutTheTestFlag) {
  PageServer site;
  Service s;
  const std::string ann = signed_in(s, "ann");
  signed_in(s, "ben");
  const std::string trip = create_chat(s, ann, personal_with({"ben"}, "Trip"));
  const Json m = post(s, ann, trip, {{"text", site.url("/page") + " " + site.url("/moved") + " " +
                                                 site.url("/titled", "localhost")}});
  // Nothing to wait for when nothing happens: the site is given ample time to be asked.
  spin(1500);
  // None of the loopback pages were asked for, whether named by address or by "localhost".
  EXPECT_EQ(site.hits("/page") + site.hits("/moved") + site.hits("/titled"), 0);
  EXPECT_FALSE(one(s, ann, trip, m["message_id"])["content"].contains("ogp"));
}

TEST(LinkPreviews, ASilentPageEndsAtTheTimeLimitWithoutHoldingUpTheOthers) {
  PageServer site;
  qs::LinkPreviewer::Limits limits;
  // A 300 ms limit ends the stalled page long before the 3 s bound checked below.
  limits.timeout_ms = 300;
  std::optional<Json> result;
  const auto started = std::chrono::steady_clock::now();
  {
    qs::LinkPreviewer previewer(true, limits);
    // One callback receives the whole batch once. The stalled page ends at the limit and is left
    // out, while the titled page still gets its preview.
    previewer.fetch({site.url("/stall"), site.url("/titled")}, [&](Json previews) { result = previews; });
    // Waits up to 5 s for the batch to end.
    for (int i = 0; i < 250 && !result; ++i) spin(20);
  }
  ASSERT_TRUE(result) << "the batch never ended";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(*result, Json::array({{{"url", site.url("/titled")}, {"title", "Just a title"}, {"description", ""},
                                   {"image", ""}}}));

  // A previewer that goes away with pages in flight never calls back.
  bool called = false;
  {
    // The previewer is destroyed after 50 ms while the stalled page is still in flight. The wait
    // afterwards is longer than the 300 ms limit, so a late callback would have run.
    qs::LinkPreviewer gone(true, limits);
    gone.fetch({site.url("/stall")}, [&](Json) { called = true; });
    spin(50);
  }
  spin(500);
  EXPECT_FALSE(called);
}
