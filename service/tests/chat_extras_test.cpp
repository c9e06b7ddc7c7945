// Around a chat: the gallery of its uploaded files, its statistics, reports of content and tags, and the owned
// products that chat backgrounds are chosen from.
#include "chat_helpers.h"
#include "service_fixture.h"

#include "db.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

// Posts one message through the create route and returns the answer body. A non-200 status is
// recorded as a failure with the raw answer, but the test goes on, so callers still index the
// returned body.
Json post(Service& s, const std::string& token, const std::string& chat, const Json& content) {
  auto r = s.call("POST", "/messages/v1/message/" + chat + "/create/", Json{{"content", content}}, token);
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.body;
}

// Builds a route under one message. Here the chat id comes before "message", while the create
// route in post puts "message/" before the chat id. The id must be a JSON integer, as message_id
// in a create answer is; an id of 9 gives ".../message/9/" followed by rest.
std::string message_path(const std::string& chat, const Json& id, const std::string& rest) {
  return "/messages/v1/" + chat + "/message/" + std::to_string(id.get<long long>()) + "/" + rest;
}

// A message whose uploads finished: its media carry their links and the gallery gets `gallery`.
Json uploaded(Service& s, const std::string& token, const std::string& chat, const Json& media, const Json& gallery) {
  // The message is first created with text only; its media and gallery entries arrive through the
  // later update, so the gallery rows belong to a message that already exists.
  const Json message = post(s, token, chat, {{"text", "look"}});
  // The gallery entries are sent apart from the media list and need not match it. Elsewhere in
  // this file a message has empty media and one gallery image, and ben's message lists four
  // gallery kinds against two media items.
  auto r = s.call("PATCH", message_path(chat, message["message_id"], "update/"),
                  Json{{"content", {{"text", "look"}, {"media", media}}}, {"not_update", true}, {"gallery_list", gallery}},
                  token);
  EXPECT_EQ(r.status, 200) << r.raw;
  return message;
}

// Collects the "file" member of each gallery item in answer order, so comparing the result against
// a vector also checks the order the gallery returns.
std::vector<std::string> files_of(const Json& list) {
  std::vector<std::string> files;
  for (const auto& item : list) files.push_back(item["file"]);
  return files;
}

// Path of the service's SQLite file in its data directory. The tests open it directly to set
// values that no route accepts, such as fixed timestamps and products.
std::string db_path(Service& s) { return s.data_dir() + "/quorbit.sqlite3"; }

}  // namespace

TEST(ChatExtras, GalleryListsOneKindNewestFirstForReadersOnly) {
  Service s;
  // cat signs up but is never added to the personal chat, so she is the outsider for the 404
  // check.
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  const std::string trip = create_chat(s, ann, personal_with({"ben"}, "Trip"));
  const std::string f = "https://files.example/";

  uploaded(s, ann, trip, {{{"type", "image"}, {"url", f + "a.jpg"}}}, {{{"type", "image"}, {"file", f + "a.jpg"}}});
  // ben's message puts one entry of each of four kinds into the gallery. Only the video and one
  // image appear among the media, and only the video medium has a poster.
  const Json mixed = uploaded(
      s, ben, trip,
      {{{"type", "video"}, {"url", f + "v.mp4"}, {"poster", f + "v.jpg"}}, {{"type", "image"}, {"url", f + "b.jpg"}}},
      {{{"type", "video"}, {"file", f + "v.mp4"}}, {{"type", "image"}, {"file", f + "b.jpg"}},
       {{"type", "file"}, {"file", f + "notes.pdf"}}, {{"type", "audio"}, {"file", f + "voice.mp3"}}});
  // Its only gallery image is removed together with the message before anything is listed, so the
  // image list shows that deleting a message drops its gallery rows.
  const Json gone = uploaded(s, ann, trip, {}, {{{"type", "image"}, {"file", f + "gone.jpg"}}});
  {
    // Upload times a day apart, the first one newest, so the order cannot come from the ids.
    qs::Database db(db_path(s));
    // Each gallery row gets 1700000000 + 86400 * 1 = 1700086400, except a.jpg, which gets
    // 1700000000 + 86400 * 3 = 1700259200. a.jpg was uploaded first, yet it ends up two days newer
    // than b.jpg.
    db.run("UPDATE message_gallery SET created_at = 1700000000 + 86400 * (CASE file WHEN ? THEN 3 ELSE 1 END)",
           f + "a.jpg");
  }
  // The delete comes after the rewrite, so gone.jpg is already dated like b.jpg when it goes. Its
  // absence from the list therefore comes from the deletion alone.
  ASSERT_EQ(s.call("DELETE", message_path(trip, gone["message_id"], "delete/"), {}, ann).status, 200);

  const std::string g = "/chats/v1/chat/" + trip + "/gallery/";
  // ben is a member. Once gone.jpg is deleted, only a.jpg and b.jpg remain, and a.jpg comes first
  // because its time is later.
  auto images = s.call("GET", g + "image/list/", {}, ben);
  ASSERT_EQ(images.status, 200) << images.raw;
  EXPECT_EQ(files_of(images.body), (std::vector<std::string>{f + "a.jpg", f + "b.jpg"}));
  // The newest entry reports the rewritten stored time, 1700259200, as a plain number.
  EXPECT_EQ(images.body[0]["creation_datetime"], 1700000000 + 3 * 86400);
  EXPECT_TRUE(images.body[0]["id"].is_number_integer());

  auto videos = s.call("GET", g + "video/list/", {}, ann).body;
  ASSERT_EQ(videos.size(), 1u) << videos.dump();
  // The gallery entry for v.mp4 carried no poster; the expected poster is the one the message's
  // media gave that video.
  EXPECT_EQ(videos[0]["poster"], f + "v.jpg");
  // The file and audio kinds each hold only their one entry from ben's message, so each kind is
  // filtered by the type in its gallery entry.
  EXPECT_EQ(files_of(s.call("GET", g + "file/list/", {}, ann).body), std::vector<std::string>{f + "notes.pdf"});
  EXPECT_EQ(files_of(s.call("GET", g + "audio/list/", {}, ann).body), std::vector<std::string>{f + "voice.mp3"});

  // Outsiders of a personal chat learn nothing, not even that it exists; unknown kinds are no gallery.
  EXPECT_EQ(s.call("GET", g + "image/list/", {}, cat).status, 404);
  // A kind outside image, video, file and audio is answered with 404, as an unknown chat is, even
  // for the creator.
  EXPECT_EQ(s.call("GET", g + "sticker/list/", {}, ann).status, 404);
  // With an empty token the answer is 401 rather than 404, so a missing sign-in is told apart from
  // a hidden chat.
  EXPECT_EQ(s.call("GET", g + "image/list/", {}, "").status, 401);

  // A public chat's gallery is open to readers who have not joined, as its history is.
  const std::string club = create_chat(s, ann, public_chat("Club", "Chess on Fridays"));
  // Only the creator uploads here. cat never joins the club before reading its gallery.
  uploaded(s, ann, club, {}, {{{"type", "image"}, {"file", f + "board.jpg"}}});
  EXPECT_EQ(files_of(s.call("GET", "/chats/v1/chat/" + club + "/gallery/image/list/", {}, cat).body),
            std::vector<std::string>{f + "board.jpg"});
}

TEST(ChatExtras, StatisticsCountWhatIsInTheChat) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  // dan signs up but is never added, so he is a user outside the chat who must not be counted.
  signed_in(s, "dan");
  const std::string trip = create_chat(s, ann, personal_with({"ben", "cat"}, "Trip"));
  post(s, ann, trip, {{"text", "one"}});
  post(s, ben, trip, {{"text", "two"}});
  const Json third = post(s, ann, trip, {{"text", "three"}});
  ASSERT_EQ(s.call("DELETE", message_path(trip, third["message_id"], "delete/"), {}, ann).status, 200);
  {
    qs::Database db(db_path(s));
    // Chat ids travel as decimal strings. std::stoll turns this one into the integer key of the
    // chats row, and the fixed value makes creation_datetime predictable.
    db.run("UPDATE chats SET created_at = 1600000000 WHERE id = ?", static_cast<std::int64_t>(std::stoll(trip)));
  }

  auto stats = s.call("GET", "/chats/v1/chat/" + trip + "/statistics/", {}, ann);
  ASSERT_EQ(stats.status, 200) << stats.raw;
  // Three messages were posted and the last one deleted, which leaves two.
  EXPECT_EQ(stats.body["chat_messages"], 2) << "a deleted message is no longer counted";
  // Three participants: the creator ann plus ben and cat. dan, signed up but never added, is not
  // counted.
  EXPECT_EQ(stats.body["participants"], 3);
  EXPECT_EQ(stats.body["chat_polls"], 0);
  EXPECT_EQ(stats.body["creation_datetime"], 1600000000);
  EXPECT_EQ(stats.body["is_public"], false);
  // eve signs up just for this call and belongs to no chat, so the personal chat's statistics are
  // hidden from her behind a 404.
  EXPECT_EQ(s.call("GET", "/chats/v1/chat/" + trip + "/statistics/", {}, signed_in(s, "eve")).status, 404);
}

TEST(ChatExtras, ReportsAreCheckedAndKeptForReview) {
  Service s;
  const std::string ann = signed_in(s, "ann");
  // A valid message report. Each refused case below changes one member of this body or of tag, so
  // each 400 can be tied to that one member.
  const Json content = {{"type", "message"}, {"instance", "https://web.example/chats/chat/4/#9"},
                        {"comment", "spam\n\n{}"}, {"id", 9}};
  // The tag report reuses the content report's members and adds the tag plus a comment of its own.
  Json tag = content;
  tag["tag"] = "cats";
  tag["comment"] = "#cats\n\nnot cats\n\n{}";
  // Returns a changed copy. A null value removes the member, which gives the "no ..." cases; any
  // other value replaces it. The original bodies stay valid for the accepted calls.
  auto with = [](Json body, const char* member, const Json& value) {
    if (value.is_null()) body.erase(member);
    else body[member] = value;
    return body;
  };
  struct Case {
    const char* name;
    const char* path;
    Json body;
  };
  // The tag limit is probed with 101 characters, a tag of spaces counts as blank, and report-tag
  // refuses the blog and chat types, while report-content accepts chat.
  const std::vector<Case> bad = {
      {"unknown type", "report-content", with(content, "type", "user")},
      {"no id", "report-content", with(content, "id", nullptr)},
      {"empty id", "report-content", with(content, "id", "")},
      {"no instance", "report-content", with(content, "instance", nullptr)},
      {"no comment", "report-content", with(content, "comment", nullptr)},
      {"tag on a blog", "report-tag", with(tag, "type", "blog")},
      {"tag on a chat", "report-tag", with(tag, "type", "chat")},
      {"no tag", "report-tag", with(tag, "tag", nullptr)},
      {"blank tag", "report-tag", with(tag, "tag", "  ")},
      {"tag too long", "report-tag", with(tag, "tag", std::string(101, 't'))},
  };
  for (const auto& c : bad) {
    auto r = s.call("POST", std::string("/utils/v1/") + c.path + "/", c.body, ann);
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.raw;
  }
  // Without a token the tag report is refused with 401, even though its body is valid.
  EXPECT_EQ(s.call("POST", "/utils/v1/report-tag/", tag, "").status, 401);

  ASSERT_EQ(s.call("POST", "/utils/v1/report-content/", with(content, "type", "chat"), ann).status, 200);
  // The tag report is accepted with its id sent as the string "9" rather than the number.
  ASSERT_EQ(s.call("POST", "/utils/v1/report-tag/", with(tag, "id", "9"), ann).status, 200);
  qs::Database db(db_path(s));
  // Column positions, in the order of the SELECT below.
  enum { kType, kInstance, kComment, kObject, kTag };
  // Ordering by row id returns the reports in the order they were accepted: the chat report, then
  // the tag report.
  auto rows = db.query("SELECT type, instance, comment, object_id, tag FROM content_reports ORDER BY id");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.text(kType), "chat");
  // The content report stores no tag; it reads back as an empty optional.
  EXPECT_FALSE(rows.opt_text(kTag).has_value());
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.text(kType), "message");
  EXPECT_EQ(rows.text(kInstance), "https://web.example/chats/chat/4/#9");
  // The comment is stored exactly as sent, blank lines and braces included.
  EXPECT_EQ(rows.text(kComment), "#cats\n\nnot cats\n\n{}");
  // object_id is read back as text, and the string "9" sent in the tag report is kept as "9".
  EXPECT_EQ(rows.text(kObject), "9");
  EXPECT_EQ(rows.opt_text(kTag), "cats");
  // Only the two accepted reports exist; none of the refused or unauthenticated calls left a row.
  EXPECT_FALSE(rows.step()) << "refused reports are not kept";
}

TEST(ChatExtras, OwnedBackgroundsAreTheCallersOwnedProductsOfTypeZero) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  {
    qs::Database db(db_path(s));
    // ann's approved background and sticker pack, and ben's background still on review.
    const char* insert =
        "INSERT INTO digital_products (id, creator_id, name, type, is_free, file, status, created_at) "
        "VALUES (?, (SELECT id FROM users WHERE username = ?), ?, ?, ?, ?, ?, 0)";
    // Product 1 is ann's background (type 0), free and approved. ben will own it.
    db.run(insert, 1, "ann", "Sea", 0, 1, "https://files.example/sea.jpg", 1);
    // Product 2 is ann's approved sticker pack (type 1). ben owns it too, but its type keeps it
    // out of the background list.
    db.run(insert, 2, "ann", "Cats", 1, 0, "https://files.example/cats.zip", 1);
    // Product 3 is ben's own background, still on review and owned by nobody.
    db.run(insert, 3, "ben", "Sky", 0, 0, "https://files.example/sky.jpg", 0);
    // Product 4 is ann's approved background, which ben does not own.
    db.run(insert, 4, "ann", "Hills", 0, 0, "https://files.example/hills.jpg", 1);
    // ben acquires products 1 and 2 only.
    for (int product : {1, 2})
      db.run("INSERT INTO product_owners (product_id, user_id, acquired_at) "
             "VALUES (?, (SELECT id FROM users WHERE username = 'ben'), 0)",
             product);
  }
  // Only product 1 is both owned by ben and of type 0. Product 2 has the wrong type, product 3 is
  // ben's own work with no ownership row, and product 4 is unowned.
  auto owned = s.call("GET", "/digital_market/v1/products/?filter_by=0&type=0&count=0", {}, ben);
  ASSERT_EQ(owned.status, 200) << owned.raw;
  ASSERT_EQ(owned.body["data"].size(), 1u) << owned.raw;
  EXPECT_EQ(owned.body["data"][0]["id"], 1);
  // The stored file link comes back nested under files.file, and the creator comes back as a
  // username.
  EXPECT_EQ(owned.body["data"][0]["files"]["file"], "https://files.example/sea.jpg");
  EXPECT_EQ(owned.body["data"][0]["is_owned"], true);
  EXPECT_EQ(owned.body["data"][0]["creator"], "ann");

  // Without filters: approved products and the caller's own on review, newest first.
  auto all = s.call("GET", "/digital_market/v1/products/", {}, ben).body["data"];
  std::vector<int> ids;
  for (const auto& p : all) ids.push_back(p["id"]);
  // Every product has created_at 0, so the expected 4, 3, 2, 1 holds only if ties go to the higher
  // id first. Product 3 is listed although it is on review, because ben, the caller, created it.
  EXPECT_EQ(ids, (std::vector<int>{4, 3, 2, 1}));
  // ann owns no product, so filtering by ownership leaves her nothing.
  EXPECT_EQ(s.call("GET", "/digital_market/v1/products/?filter_by=0", {}, ann).body["data"].size(), 0u);
  // With count=1, ann gets an empty list, though count=0 gave ben his match.
  EXPECT_EQ(s.call("GET", "/digital_market/v1/products/?count=1", {}, ann).body["data"].size(), 0u);

  // Each query holds one bad parameter: filter_by 3, a type that is no number, and a negative
  // count. Each must be refused with 400.
  for (const char* query : {"filter_by=3", "type=x", "count=-1"})
    EXPECT_EQ(s.call("GET", std::string("/digital_market/v1/products/?") + query, {}, ann).status, 400) << query;
}
