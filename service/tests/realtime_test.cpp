// WebSocket channels: the authentication frame, control texts, targeted publishing and QR login.
#include "service_fixture.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {
const char* kOk = "Authentication successful.";
const char* kBad = "Token is invalid or expired.";
}  // namespace

TEST(Realtime, FirstFrameAuthenticates) {
  Service s;
  std::string token = s.register_user("ivy", "ivy@example.com")["access"];
  struct Case {
    const char* name;
    const char* channel;
    Json frame;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {"main channel", "messages", {{"token", token}}, kOk},
      {"bad token", "counters", {{"token", "nope"}}, kBad},
      {"token of wrong type", "counters", {{"token", 12}}, kBad},
      {"blog channel with blog id", "new-blog-posts", {{"token", token}, {"blog_id", "7"}}, kOk},
      {"blog channel without blog id", "new-blog-posts", {{"token", token}}, kBad},
      {"timeline channel with tags", "new-timeline-items", {{"token", token}, {"tags_list", {"news", "art"}}}, kOk},
      {"timeline channel without tags", "new-timeline-items", {{"token", token}}, kBad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Channel ch(s, c.channel);
    ASSERT_TRUE(ch.connected());
    ch.send(c.frame.dump());
    auto frames = ch.wait_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], c.answer);
  }
  // Text that is not JSON is refused the same way; after success, any frame is answered "[]".
  Channel ch(s, "comments");
  ch.send("hello");
  ch.send(Json{{"token", token}}.dump());
  ch.send("ping");
  auto frames = ch.wait_frames(3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], kBad);
  EXPECT_EQ(frames[1], kOk);
  EXPECT_EQ(frames[2], "[]");
}

TEST(Realtime, UnknownChannelsAndForeignOriginsAreRefused) {
  Service s;
  EXPECT_FALSE(Channel(s, "no-such-channel").connected());
  EXPECT_FALSE(Channel(s, "counters", "http://evil.example").connected());
  EXPECT_TRUE(Channel(s, "counters", "quorbit://localhost").connected());
  EXPECT_TRUE(Channel(s, "counters", "http://localhost:5173").connected());
}

TEST(Realtime, PublishReachesOnlyTheUsersConnections) {
  Service s;
  std::string a = s.register_user("jack", "jack@example.com")["access"];
  std::string b = s.register_user("kate", "kate@example.com")["access"];
  Channel a_counters(s, "counters"), a_messages(s, "messages"), b_counters(s, "counters");
  a_counters.send(Json{{"token", a}}.dump());
  a_messages.send(Json{{"token", a}}.dump());
  b_counters.send(Json{{"token", b}}.dump());
  ASSERT_EQ(a_counters.wait_frames(1).size(), 1u);
  ASSERT_EQ(a_messages.wait_frames(1).size(), 1u);
  ASSERT_EQ(b_counters.wait_frames(1).size(), 1u);

  ASSERT_EQ(s.call("GET", "/counters/v1/sync/", {}, a).status, 200);
  auto frames = a_counters.wait_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  auto record = Json::parse(frames[1]);
  EXPECT_TRUE(record.contains("each_chat"));
  spin(300);
  EXPECT_EQ(b_counters.frames().size(), 1u) << "another user's channel got the frame";
  EXPECT_EQ(a_messages.frames().size(), 1u) << "another channel got the frame";
}

TEST(Realtime, QrLoginHandsTokensToTheWaitingDevice) {
  Service s;
  std::string approver = s.register_user("lena", "lena@example.com")["access"];
  Channel device(s, "qr-login");
  auto frames = device.wait_frames(1);
  ASSERT_EQ(frames.size(), 1u);
  std::string client_id = frames[0];
  ASSERT_FALSE(client_id.empty());
  EXPECT_EQ(client_id.find("refresh"), std::string::npos);

  Json approve = {{"client_id", client_id}, {"session_name", "1700000000000_web"}, {"device_id", "web_1"}};
  EXPECT_EQ(s.call("POST", "/auth/v1/login-qr/", approve).status, 401) << "approval needs a signed-in device";
  auto ok = s.call("POST", "/auth/v1/login-qr/", approve, approver);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  frames = device.wait_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  auto tokens = Json::parse(frames[1]);
  ASSERT_TRUE(tokens["access"].is_string() && tokens["refresh"].is_string() && tokens["enterprise_token"].is_string());
  auto info = s.call("GET", "/account/v1/info/", {}, tokens["access"]);
  EXPECT_EQ(info.body["username"], "lena");
  EXPECT_EQ(s.call("POST", "/auth/v1/login-qr/", approve, approver).status, 404) << "a QR code works once";
  auto sessions = s.call("GET", "/sessions/v1/all/", {}, approver).body;
  EXPECT_EQ(sessions.size(), 2u);
}

TEST(Realtime, ClosingASessionEndsItsChannels) {
  Service s;
  Json first = s.register_user("mona", "mona@example.com");
  Json second = s.login_email("mona@example.com");
  Channel kept(s, "counters"), ended(s, "counters");
  kept.send(Json{{"token", first["access"]}}.dump());
  ended.send(Json{{"token", second["access"]}}.dump());
  ASSERT_EQ(kept.wait_frames(1).size(), 1u);
  ASSERT_EQ(ended.wait_frames(1).size(), 1u);
  ASSERT_EQ(s.call("DELETE", "/auth/v1/logout/", {}, second["access"]).status, 200);
  spin(200);
  ASSERT_EQ(s.call("GET", "/counters/v1/sync/", {}, first["access"]).status, 200);
  EXPECT_EQ(kept.wait_frames(2).size(), 2u);
  spin(200);
  EXPECT_EQ(ended.frames().size(), 1u) << "a logged-out session still receives frames";
}
