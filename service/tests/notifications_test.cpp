// The notification inbox: invitations that notify their invitee for exactly as long as they are pending, chat
// messages that notify the other members, the counters that follow, and each user reading and clearing only
// their own notifications.
#include "app.h"
#include "areas/notifications/notifications.h"
#include "service_fixture.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

std::string signed_in(Service& s, const std::string& name) {
  return s.register_user(name, name + "@example.com")["access"];
}

std::string personal_chat(Service& s, const std::string& token, const std::vector<std::string>& participants,
                          const std::string& name) {
  // Creates a private chat owned by the token's user with the given members, who join at once; the
  // tests then invite others into it, who stay outside until they answer.
  auto r = s.call("POST", "/chats/v1/chat/create/",
                  Json{{"chat_name", name}, {"chat_description", ""}, {"chat_avatar", ""},
                       {"participants", participants}, {"is_public", false}},
                  token);
  EXPECT_EQ(r.status, 200) << r.raw;
  // A failed creation is only a non-fatal expectation, so the empty id returned then makes every
  // later call on this chat fail visibly rather than hitting another chat.
  return r.body.value("chat_id", "");
}

Json inbox(Service& s, const std::string& token) {
  auto r = s.call("GET", "/notifications/v1/all/", {}, token);
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.body;
}

// get<std::int64_t>() throws if the counters body has no numeric "notifications" field, so a
// broken counters answer aborts the test instead of reading as zero.
std::int64_t unseen(Service& s, const std::string& token) {
  return s.call("GET", "/counters/v1/get/all/", {}, token).body["notifications"].get<std::int64_t>();
}

// The counters channel of a user, authenticated.
std::unique_ptr<Channel> counters_channel(Service& s, const std::string& token) {
  auto c = std::make_unique<Channel>(s, "counters");
  c->send(Json{{"token", token}}.dump());
  // at(0) throws if no frame arrived at all, and the first frame must be the authentication reply,
  // so later frames can be read as counter updates.
  EXPECT_EQ(c->wait_frames(1).at(0), "Authentication successful.");
  return c;
}

// Waits for a counters frame after the first `seen` frames that reports `notifications` == `expected`.
bool frame_reports(Channel& c, std::size_t seen, std::int64_t expected) {
  // Polls for up to five seconds; each poll first waits (with a 200 timeout) until at least seen +
  // 1 frames exist, then checks only frames from index seen on, so a frame that arrived before the
  // action under test can never satisfy it. Example: with seen = 3 and five frames, only frames 3
  // and 4 are checked.
  return wait_until(
      [&] {
        const auto& frames = c.wait_frames(seen + 1, 200);
        for (std::size_t i = seen; i < frames.size(); ++i) {
          // Parsing without exceptions turns a non-JSON frame into a discarded value that fails
          // is_object(), and the -1 default keeps a frame without "notifications" from matching
          // any real count.
          auto record = Json::parse(frames[i], nullptr, false);
          if (record.is_object() && record.value("notifications", -1) == expected) return true;
        }
        return false;
      },
      std::chrono::seconds(5));
}

}  // namespace

TEST(Notifications, AChatInvitationNotifiesItsInviteeWhileItIsPending) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  signed_in(s, "cat");
  auto ben_counters = counters_channel(s, ben);

  struct Case {
    const char* name;
    std::function<int(const std::string& chat, const Json& invite)> end;
  };
  // Each case ends the pending invitation in a different way and returns the HTTP status; only the
  // creator's cancel needs the invitation, to put its id in the path.
  const std::vector<Case> cases = {
      {"accepted", [&](auto& chat, auto&) { return s.call("GET", "/invites/v1/chat/" + chat + "/accept/", {}, ben).status; }},
      {"rejected", [&](auto& chat, auto&) { return s.call("GET", "/invites/v1/chat/" + chat + "/reject/", {}, ben).status; }},
      {"joined", [&](auto& chat, auto&) { return s.call("POST", "/chats/v1/chat/" + chat + "/join/", {}, ben).status; }},
      {"cancelled by the creator",
       [&](auto& chat, auto& invite) {
         // dump() writes the invitation id into the path as its JSON text.
         return s.call("DELETE", "/invites/v1/chat/" + chat + "/cancel/" + invite["invite_id"].dump() + "/", {}, ann)
             .status;
       }},
      {"chat deleted", [&](auto& chat, auto&) { return s.call("DELETE", "/chats/v1/chat/" + chat + "/delete/", {}, ann).status; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh chat per case, created with cat as its only other member, so ben is never a member
    // and starts each case with an empty inbox.
    const std::string chat = personal_chat(s, ann, {"cat"}, std::string("Trip ") + c.name);
    // Taken before the invite is sent, so the 0 reported when the previous case ended cannot count
    // as this case's update.
    std::size_t seen = ben_counters->frames().size();
    ASSERT_EQ(s.call("POST", "/invites/v1/chat/" + chat + "/send/batch/", Json{{"participants", {"ben"}}}, ann).status,
              200);
    EXPECT_TRUE(frame_reports(*ben_counters, seen, 1)) << "the invitee's badge moves at once";

    auto list = inbox(s, ben);
    // Exactly one entry holds only because each earlier case ended its invitation and emptied
    // ben's inbox again.
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0]["type"], "chat_invite");
    const Json invite = list[0]["chat_invite"];
    EXPECT_EQ(invite["chat_id"], chat);
    EXPECT_EQ(invite["chat_name"], std::string("Trip ") + c.name);
    EXPECT_EQ(invite["chat_avatar"], "");
    EXPECT_EQ(invite["is_public"], false);
    const auto sent = s.call("GET", "/invites/v1/chat/" + chat + "/sent/", {}, ann).body;
    ASSERT_EQ(sent.size(), 1u);
    // The notification carries the same invitation id the inviter sees in the chat's sent list,
    // which the cancel case relies on.
    EXPECT_EQ(invite["invite_id"], sent[0]["invite_id"]);
    EXPECT_EQ(unseen(s, ben), 1);
    EXPECT_EQ(inbox(s, ann), Json::array()) << "the inviter is told nothing";

    // Taken again before the invitation ends, so only a frame sent after that can report the count
    // returning to 0.
    seen = ben_counters->frames().size();
    ASSERT_EQ(c.end(chat, invite), 200);
    EXPECT_EQ(inbox(s, ben), Json::array());
    EXPECT_EQ(unseen(s, ben), 0);
    EXPECT_TRUE(frame_reports(*ben_counters, seen, 0)) << "and moves back when the invitation ends";
  }
}

TEST(Notifications, EachUserReadsAndClearsOnlyTheirOwn) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  signed_in(s, "dan");
  std::vector<std::string> chats;
  for (const char* name : {"one", "two", "three"}) {
    chats.push_back(personal_chat(s, ann, {"dan"}, name));
    ASSERT_EQ(s.call("POST", "/invites/v1/chat/" + chats.back() + "/send/batch/", Json{{"participants", {"ben", "cat"}}},
                     ann)
                  .status,
              200);
  }
  auto bens = inbox(s, ben);
  ASSERT_EQ(bens.size(), 3u);
  // "three" was invited last, so it coming first shows the inbox lists newest first.
  EXPECT_EQ(bens[0]["chat_invite"]["chat_name"], "three") << "newest first";
  // Ids are kept as their JSON text so they can go straight into delete paths.
  const std::string first = bens[0]["id"].dump(), second = bens[1]["id"].dump();

  // Another user's notification is as unknown to cat as one that does not exist, and cat's clearing of her
  // own inbox, wholesale or by chat, leaves ben's alone.
  for (const std::string& id : {first, std::string("999999"), std::string("abc"), std::string("0")})
    EXPECT_EQ(s.call("DELETE", "/notifications/v1/" + id + "/delete/", {}, cat).status, 404) << id;
  EXPECT_EQ(s.call("DELETE", "/notifications/v1/chat/" + chats[0] + "/delete/", {}, cat).status, 200);
  EXPECT_EQ(s.call("DELETE", "/notifications/v1/all/delete/", {}, cat).status, 200);
  // Clearing the whole inbox, unlike clearing by chat, removes pending invitation notifications
  // too.
  EXPECT_EQ(inbox(s, cat), Json::array());
  EXPECT_EQ(unseen(s, cat), 0);
  EXPECT_EQ(inbox(s, ben).size(), 3u);

  // Clearing a chat's notifications leaves its pending invitation, which only answering removes.
  EXPECT_EQ(s.call("DELETE", "/notifications/v1/chat/" + chats[2] + "/delete/", {}, ben).status, 200);
  EXPECT_EQ(inbox(s, ben).size(), 3u);

  // first belongs to chats[2], the chat named "three".
  ASSERT_EQ(s.call("DELETE", "/notifications/v1/" + first + "/delete/", {}, ben).status, 200);
  // A second delete of the same id is not idempotent: it answers 404.
  EXPECT_EQ(s.call("DELETE", "/notifications/v1/" + first + "/delete/", {}, ben).status, 404) << "already gone";
  EXPECT_EQ(inbox(s, ben).size(), 2u);
  EXPECT_EQ(unseen(s, ben), 2);
  // Deleting the notification does not answer the invitation.
  EXPECT_EQ(s.call("GET", "/invites/v1/chat/" + chats[2] + "/sent/", {}, ann).body.size(), 2u);

  ASSERT_EQ(s.call("DELETE", "/notifications/v1/all/delete/", {}, ben).status, 200);
  EXPECT_EQ(inbox(s, ben), Json::array());
  EXPECT_EQ(unseen(s, ben), 0);
  // second was removed by the wholesale clear, so deleting it by id now finds nothing.
  EXPECT_EQ(s.call("DELETE", "/notifications/v1/" + second + "/delete/", {}, ben).status, 404);

  // With no token every route answers 401, even for ids that do not exist, so a missing token is
  // reported before any lookup result.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/notifications/v1/all/"},
           {"DELETE", "/notifications/v1/all/delete/"},
           {"DELETE", "/notifications/v1/1/delete/"},
           {"DELETE", "/notifications/v1/chat/1/delete/"},
           {"DELETE", "/notifications/v1/comment/1/delete/"},
           {"DELETE", "/notifications/v1/event/1/delete/"}})
    EXPECT_EQ(s.call(method, path).status, 401) << method << " " << path;
}

TEST(Notifications, AnInviteeMayLookAtAPersonalChatButNotReadIt) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  const std::string chat = personal_chat(s, ann, {"cat"}, "Trip");
  ASSERT_EQ(s.call("POST", "/messages/v1/message/" + chat + "/create/", Json{{"content", {{"text", "secret"}}}}, ann)
                .status,
            200);
  // Before the invitation ben cannot see that the chat exists.
  EXPECT_EQ(s.call("GET", "/chats/v1/chat/" + chat + "/info/", {}, ben).status, 404) << "not invited yet";
  ASSERT_EQ(s.call("POST", "/invites/v1/chat/" + chat + "/send/batch/", Json{{"participants", {"ben"}}}, ann).status,
            200);
  auto info = s.call("GET", "/chats/v1/chat/" + chat + "/info/", {}, ben);
  ASSERT_EQ(info.status, 200) << info.raw;
  EXPECT_EQ(info.body["chat_name"], "Trip");
  EXPECT_EQ(info.body["creator"], "ann");
  // The count is two, ann and cat: a pending invitee is not counted as a subscriber.
  EXPECT_EQ(info.body["additional_data"]["subscribers_count"], 2);
  // The invitee's view carries no message content at all.
  EXPECT_EQ(info.raw.find("secret"), std::string::npos);
  EXPECT_EQ(s.call("GET", "/chats/v1/chat/" + chat + "/", {}, ben).status, 404) << "the chat itself stays closed";
  auto member_view = s.call("GET", "/chats/v1/chat/" + chat + "/info/", {}, cat);
  // The same info route gives a member a record that includes the messages, so what is shown
  // depends on membership, not on the route.
  EXPECT_NE(member_view.raw.find("secret"), std::string::npos) << "members read it as the chat record";
}

namespace {

// Builds the request as the network layer would hand it to the app: under the "/api-general"
// prefix, with a JSON body and content type only when a body is given, and a bearer header only
// for a non-empty token.
qs::Request api_request(const std::string& method, const std::string& path, const std::string& token,
                        const Json& body = nullptr) {
  qs::Request r;
  r.method = method;
  r.path = "/api-general" + path;
  if (!body.is_null()) {
    r.body = body.dump();
    r.headers["content-type"] = "application/json";
  }
  if (!token.empty()) r.headers["authorization"] = "Bearer " + token;
  return r;
}

// The service without its network layer, for calling the notification functions other areas call.
class NotifyInProcess : public ::testing::Test {
 protected:
  // dir_ is declared before app_, so the temporary data directory exists before the app opens it
  // and outlives it when members are destroyed in reverse order. With dev_outbox set, confirmation
  // codes are kept in app_->outbox, where sign_up reads them.
  NotifyInProcess() {
    config_.data_dir = dir_.path;
    config_.dev_outbox = true;
    app_ = std::make_unique<qs::App>(config_);
  }

  Json call(const std::string& method, const std::string& path, const std::string& token, const Json& body = nullptr) {
    auto answer = app_->handle(api_request(method, path, token, body));
    // Any status of 300 or above fails the test but still goes on to parse; Json::parse throws if
    // that body is not JSON.
    EXPECT_LT(answer.status, 300) << method << " " << path << ": " << answer.body;
    return Json::parse(answer.body);
  }

  std::string sign_up(const std::string& name) {
    const std::string email = name + "@example.com";
    auto started = call("POST", "/auth/v1/register/", "", {{"username", name}, {"main_email", email}});
    // Takes the newest outbox entry, so sign-ups must run one after another, each confirmed before
    // the next starts.
    std::string code = app_->outbox.entries().back()["code"];
    return call("POST", "/auth/v1/register/confirm/", "",
                {{"verify_id", started["verify_id"]}, {"verify_token", code}, {"session", "s"}, {"device_id", "d"}})
        ["access"];
  }

  std::int64_t user_id(const std::string& name) {
    auto s = app_->db.query("SELECT id FROM users WHERE username = ?", name);
    // A missing user only fails an expectation; the following read is then not a real id.
    EXPECT_TRUE(s.step());
    return s.i64(0);
  }

  // A message stored the way the messages area stores one, with the record its members receive.
  Json stored_message(const qs::Chat& chat, const std::string& author, const Json& content) {
    // Writes the row straight to the table and builds the member record from the new row id,
    // bypassing the messages routes so notify_chat_message can be called directly.
    app_->db.run("INSERT INTO messages (chat_id, author_id, content, created_at) VALUES (?, ?, ?, ?)", chat.id,
                 user_id(author), content.dump(), qs::now_seconds());
    return qs::message_record(chat, app_->db.last_insert_id(), qs::user_summary(app_->db, user_id(author)), content,
                              qs::now_seconds());
  }

  qs_test::TempDir dir_;
  qs::Config config_;
  std::unique_ptr<qs::App> app_;
};

}  // namespace

TEST_F(NotifyInProcess, AChatMessageNotifiesTheOtherMembersWithItsContentAsSent) {
  const std::string ann = sign_up("ann"), ben = sign_up("ben"), cat = sign_up("cat"), dan = sign_up("dan");
  const std::string chat_id =
      call("POST", "/chats/v1/chat/create/", ann,
           {{"chat_name", "Trip"}, {"chat_description", ""}, {"chat_avatar", ""},
            {"participants", {"ben", "cat", "dan"}}, {"is_public", false}})["chat_id"];
  // Dan mutes the chat before any message, which is why he must end with no notifications.
  call("GET", "/chats/v1/chat/" + chat_id + "/mute/", dan);
  qs::Chat chat;
  chat.id = std::stoll(chat_id);
  chat.id_text = chat_id;
  // The author is in the member list too, so leaving ann out of the notifications is decided by
  // the notifier, not by the caller.
  const std::vector<std::int64_t> members = {user_id("ann"), user_id("ben"), user_id("cat"), user_id("dan")};

  qs::Request none;
  qs::Ctx ctx(*app_, none, {});
  struct Case {
    const char* name;
    Json content;
    bool notifies;
  };
  const std::vector<Case> cases = {
      {"plain text", {{"text", "@ben, see you"}, {"quote", nullptr}, {"media", Json::array()}}, true},
      {"encrypted wrapper", {{"encrypt_data", "00112233445566778899aabbccddeeffQUJD"}}, true},
      {"action line", {{"action", "join_chat"}, {"user", {{"username", "ann"}}}, {"timestamp", "1"}}, false},
      {"forward", {{"forward", {{"text", "elsewhere"}}}}, false},
      {"empty content", Json::object(), false},
  };
  // Counts ben's expected notifications: only plain text and the encrypted wrapper notify, so it
  // ends at 2.
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json record = stored_message(chat, "ann", c.content);
    qs::notify_chat_message(ctx, chat, record, members);
    if (c.notifies) ++expected;
    auto list = call("GET", "/notifications/v1/all/", ben);
    ASSERT_EQ(list.size(), expected) << list.dump();
    if (!c.notifies) continue;
    // Index 0 is the newest, which is the message of this case.
    EXPECT_EQ(list[0]["type"], "chat_message");
    const Json& source = list[0]["chat_message"];
    EXPECT_EQ(source["chat_id"], chat_id);
    EXPECT_EQ(source["message_id"], record["id"]);
    EXPECT_EQ(source["chat_name"], "Trip");
    EXPECT_EQ(source["chat_avatar"], "");
    EXPECT_EQ(source["author"], "ann");
    EXPECT_EQ(source["content"], c.content) << "stored exactly as sent";
    EXPECT_EQ(call("GET", "/notifications/v1/all/", cat)[0]["chat_message"], source) << "every other member alike";
  }
  EXPECT_EQ(call("GET", "/notifications/v1/all/", ann), Json::array()) << "not the author";
  EXPECT_EQ(call("GET", "/notifications/v1/all/", dan), Json::array()) << "not a member who muted the chat";
  // The counter equals the number of listed notifications, 2.
  EXPECT_EQ(call("GET", "/counters/v1/get/all/", ben)["notifications"], expected);

  // A frame that is no stored message notifies nobody.
  qs::notify_chat_message(ctx, chat, qs::chat_action_frame(app_->db, chat, user_id("ann"), "updated chat"), members);
  EXPECT_EQ(call("GET", "/notifications/v1/all/", ben).size(), expected);

  // A notification goes with its message; clearing the chat's notifications and leaving the chat clear the rest.
  const std::int64_t newest = call("GET", "/notifications/v1/all/", ben)[0]["chat_message"]["message_id"];
  // Deleting the message row alone takes its notification with it, leaving expected - 1 = 1.
  app_->db.run("DELETE FROM messages WHERE id = ?", newest);
  EXPECT_EQ(call("GET", "/notifications/v1/all/", ben).size(), expected - 1);
  call("DELETE", "/notifications/v1/chat/" + chat_id + "/delete/", ben);
  EXPECT_EQ(call("GET", "/notifications/v1/all/", ben), Json::array());
  // Ben's clear by chat leaves cat's own copy.
  EXPECT_EQ(call("GET", "/notifications/v1/all/", cat).size(), expected - 1);
  // Leaving the chat removes the leaver's remaining notifications from it.
  call("DELETE", "/chats/v1/chat/" + chat_id + "/leave/", cat);
  EXPECT_EQ(call("GET", "/notifications/v1/all/", cat), Json::array());
}

TEST_F(NotifyInProcess, CommentAndEventNotificationsAreClearedBySubject) {
  const std::string ann = sign_up("ann");
  qs::Request none;
  qs::Ctx ctx(*app_, none, {});
  const std::int64_t uid = user_id("ann");
  const Json comment = {{"blog_id", "3"}, {"post", "9"}, {"blog_name", "Diary"}, {"blog_avatar", ""},
                        {"author", "ben"}, {"content", {{"text", "@ann, hi"}, {"quote", nullptr}}}};
  // The subject ids are what the comment and event delete routes match against; the source Json
  // itself is only shown.
  qs::add_notification(ctx, uid, "comment", comment, {.comment_id = 41});
  qs::add_notification(ctx, uid, "comment", comment, {.comment_id = 42});
  qs::add_notification(ctx, uid, "event", {{"event_id", "7"}, {"event_name", "Run"}, {"event_avatar", ""}},
                       {.event_id = 7});
  // An unknown type is rejected with an exception rather than stored.
  EXPECT_THROW(qs::add_notification(ctx, uid, "gossip", Json::object(), {}), std::invalid_argument);

  auto list = call("GET", "/notifications/v1/all/", ann);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["event"]["event_name"], "Run");
  // list[1] is the notification for comment 42, the second added.
  EXPECT_EQ(list[1]["comment"], comment) << "a source without a chat is kept whole";

  call("DELETE", "/notifications/v1/comment/41/delete/", ann);
  // No notification has event id 8, so this removes nothing and two remain after the comment 41
  // removal.
  call("DELETE", "/notifications/v1/event/8/delete/", ann);
  list = call("GET", "/notifications/v1/all/", ann);
  ASSERT_EQ(list.size(), 2u);
  call("DELETE", "/notifications/v1/event/7/delete/", ann);
  list = call("GET", "/notifications/v1/all/", ann);
  ASSERT_EQ(list.size(), 1u);
  // Only the comment 42 notification is left, since clearing by comment id removed just the one
  // with id 41.
  EXPECT_EQ(list[0]["type"], "comment");
}
