// Push notifications: who is sent which push (callees, chat members away from the chat, invitees, missed
// callees, the tester), and the push page socket that delivers them to the external id logged in on it.
#include "chat_helpers.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

// The pushes sent since the first `since`, as (external id, notification data).
std::vector<std::pair<std::string, Json>> pushes(Service& s, std::size_t since = 0) {
  // The dev endpoint lists every push recorded so far, in sending order. Entries before `since`
  // are skipped, so a test sees only what one action caused.
  auto r = s.get_path("/dev/pushes/");
  EXPECT_EQ(r.status, 200) << r.raw;
  std::vector<std::pair<std::string, Json>> out;
  for (std::size_t i = since; i < r.body.size(); ++i)
    out.emplace_back(r.body[i]["external_id"], r.body[i]["notification"]["data"]);
  return out;
}

// Taken before an action, this count becomes the `since` passed to pushes.
std::size_t push_count(Service& s) { return s.get_path("/dev/pushes/").body.size(); }

// Tells the service which screen the user is on; the service uses this to decide whether a new
// message needs a push.
void look_at(Service& s, const std::string& token, const Json& screen) {
  ASSERT_EQ(s.call("POST", "/account/v1/track/", screen, token).status, 200);
}

Json post(Service& s, const std::string& token, const std::string& chat, const std::string& text) {
  auto r = s.call("POST", "/messages/v1/message/" + chat + "/create/", Json{{"content", {{"text", text}}}}, token);
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.body;
}

}  // namespace

TEST(Push, EachEventPushesToTheRightPeople) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  signed_in(s, "dan");
  const std::string chat = create_chat(s, ann, personal_with({"ben", "cat"}, "trip"));
  // The screen report names the chat by number, while routes use its text form.
  const std::int64_t chat_number = std::stoll(chat);

  // Ben has the chat open; Cat is elsewhere; Ann wrote the message.
  auto ben_messages = listen(s, "messages", ben);
  // Ben views this chat and cat the chat list, so only cat is pushed the message; ann wrote it and
  // gets nothing.
  look_at(s, ben, {{"type", "chat"}, {"type_id", chat_number}});
  look_at(s, cat, {{"type", "all"}});
  std::size_t since = push_count(s);
  const Json message = post(s, ann, chat, "hello");
  auto sent = pushes(s, since);
  ASSERT_EQ(sent.size(), 1u) << sent.size();
  EXPECT_EQ(sent[0].first, "cat");
  // The push data names the chat, the message id and the sender.
  EXPECT_EQ(sent[0].second, (Json{{"notificationType", "new_message"},
                                  {"chat_id", chat},
                                  {"message_id", message["id"]},
                                  {"sender", "ann"}}));

  // Once Ben looks elsewhere, the chat's messages reach him as pushes too.
  look_at(s, ben, {{"type", "all"}});
  since = push_count(s);
  post(s, ann, chat, "still there?");
  sent = pushes(s, since);
  // With both away from the chat, both are pushed, ben first and then cat.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "ben");
  EXPECT_EQ(sent[1].first, "cat");

  // The cases run in order and share state: the missed-call case ends the call that the new-call
  // case started in `room`.
  struct Case {
    const char* event;
    std::function<void()> act;
    std::vector<std::pair<std::string, Json>> expected;
  };
  const std::string room = "call_1765800000000_ann_z1";
  const std::vector<Case> cases = {
      {"chat invitation",
       [&] {
         // Only the invited user is pushed.
         ASSERT_EQ(s.call("POST", "/invites/v1/chat/" + chat + "/send/batch/", Json{{"participants", {"dan"}}}, ann)
                       .status,
                   200);
       },
       {{"dan", {{"notificationType", "new_invite_chat"}, {"chat_id", chat}}}}},
      {"new call",
       [&] {
         // external_id may list several callees; each gets an incoming-call push naming the caller
         // and the room.
         ASSERT_EQ(s.call("POST", "/push/v1/new-call/", Json{{"external_id", {"ben", "cat"}}, {"room_name", room}}, ann)
                       .status,
                   200);
       },
       {{"ben", {{"notificationType", "incomming_call"}, {"sender", "ann"}, {"room_name", room}}},
        {"cat", {{"notificationType", "incomming_call"}, {"sender", "ann"}, {"room_name", room}}}}},
      {"call ended unanswered by cat, declined by ben",
       [&] {
         const std::string path = "/calls/v1/call/" + room + "/update/";
         // Ben declines and ann ends the call. Cat never answered, so only cat is pushed a missed
         // call; ben, who declined, is not.
         ASSERT_EQ(s.call("PATCH", path, Json{{"is_accepted", false}, {"is_dropped", true}, {"is_ended", true}}, ben)
                       .status,
                   200);
         ASSERT_EQ(s.call("PATCH", path, Json{{"is_ended", true}}, ann).status, 200);
       },
       {{"cat", {{"notificationType", "missed_call"}, {"username", "ann"}, {"current_user", "cat"}}}}},
      {"a single callee name",
       [&] {
         // A single name given as a string works as well as a list.
         ASSERT_EQ(s.call("POST", "/push/v1/new-call/", Json{{"external_id", "cat"}, {"room_name", room + "b"}}, ben)
                       .status,
                   200);
       },
       {{"cat", {{"notificationType", "incomming_call"}, {"sender", "ben"}, {"room_name", room + "b"}}}}},
      {"test push",
       [&] { ASSERT_EQ(s.call("GET", "/push/v1/test-receiving/", {}, cat).status, 200); },
       {{"cat", {{"notificationType", "test_receiving"}}}}},
  };
  // Each case is compared, in order, with only the pushes it caused; the test push goes to the
  // user who asked for it.
  for (const auto& c : cases) {
    since = push_count(s);
    c.act();
    EXPECT_EQ(pushes(s, since), c.expected) << c.event;
  }
}

TEST(Push, ThePageSocketDeliversToTheExternalIdLoggedInOnIt) {
  Service s;
  const std::string ben = signed_in(s, "ben");
  signed_in(s, "cat");
  // Opens the push page socket and logs in one external id; the first frame answers with the
  // subscription.
  auto page = [&](const std::string& external_id) {
    auto c = std::make_unique<Channel>(s, Channel::Path{"/push/sdk/socket/"});
    c->send(Json{{"type", "login"}, {"app_id", "local-push-app"}, {"external_id", external_id}}.dump());
    EXPECT_EQ(Json::parse(c->wait_frames(1).at(0)), (Json{{"type", "subscribed"}, {"external_id", external_id}}));
    return c;
  };
  auto bens = page("ben"), cats = page("cat");

  ASSERT_EQ(s.call("GET", "/push/v1/test-receiving/", {}, ben).status, 200);
  // Frame 0 is the subscription answer, so the test notification is frame 1.
  const Json frame = Json::parse(bens->wait_frames(2).at(1));
  EXPECT_EQ(frame["type"], "notification");
  EXPECT_EQ(frame["notification"]["title"], "Test notification");
  EXPECT_EQ(frame["notification"]["data"], (Json{{"notificationType", "test_receiving"}}));
  // The wait gives any stray frame time to reach cat's page, which should still hold only its
  // subscription answer.
  spin(200);
  EXPECT_EQ(cats->frames().size(), 1u) << "nothing for another id";

  bens->send(Json{{"type", "logout"}}.dump());
  // A short wait so the logout is handled before the next push is sent.
  spin(100);
  ASSERT_EQ(s.call("GET", "/push/v1/test-receiving/", {}, ben).status, 200);
  spin(300);
  // Ben's page still holds only the subscription answer and the first notification.
  EXPECT_EQ(bens->frames().size(), 2u) << "nothing after logout";
}

TEST(Push, StandInPagesAndScriptsAreServed) {
  Service s;
  struct Case {
    std::string path;
    int status;
    std::string type;
    std::string contains;
  };
  // Each path must answer with the expected status, a content type starting with the expected
  // type, and text containing a known marker. A missing script gets 404, and an encoded path that
  // climbs out of the served folder gets 400.
  const std::vector<Case> cases = {
      {"/meet/external_api.js", 200, "text/javascript", "JitsiMeetExternalAPI"},
      {"/meet/call_1765800000000_ann_k3x9q", 200, "text/html", "meeting.js"},
      {"/push/sdk/page.js", 200, "text/javascript", "OneSignalDeferred"},
      {"/push/sdk/worker.js", 200, "text/javascript", "skipWaiting"},
      {"/push/sdk/missing.js", 404, "", ""},
      {"/meet/..%2F..%2Fservice%2FCMakeLists.txt", 400, "", ""},
  };
  for (const auto& c : cases) {
    auto r = s.get_path(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    // Refusals have no type or body to check.
    if (c.status != 200) continue;
    // rfind at position 0 checks that the header starts with the type, so a charset suffix is
    // still accepted.
    EXPECT_EQ(r.headers["content-type"].rfind(c.type, 0), 0u) << c.path << ": " << r.headers["content-type"];
    EXPECT_NE(r.raw.find(c.contains), std::string::npos) << c.path;
  }
}
