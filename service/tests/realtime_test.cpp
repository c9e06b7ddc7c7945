// WebSocket channels: the authentication frame, control texts, targeted publishing and QR login.
#include "service_fixture.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {
// The exact texts the service answers to the first frame, compared whole.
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
  // The blog channel also needs blog_id and the timeline channel tags_list; without them a valid
  // token is still refused, as is a token that is not a string.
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
    // A fresh channel for each case, since only a channel's first frame authenticates.
    Channel ch(s, c.channel);
    ASSERT_TRUE(ch.connected());
    ch.send(c.frame.dump());
    auto frames = ch.wait_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], c.answer);
  }
  // Text that is not JSON is refused the same way; after success, any frame is answered "[]".
  Channel ch(s, "comments");
  // "hello" is not JSON, so it is answered like a bad token; the channel stays open, and the next
  // frame can still authenticate.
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
  // An unknown channel name and an origin outside the allowed ones are refused; the app's own
  // scheme and a localhost origin with a port are accepted.
  EXPECT_FALSE(Channel(s, "no-such-channel").connected());
  EXPECT_FALSE(Channel(s, "counters", "http://evil.example").connected());
  EXPECT_TRUE(Channel(s, "counters", "quorbit://localhost").connected());
  EXPECT_TRUE(Channel(s, "counters", "http://localhost:5173").connected());
}

TEST(Realtime, PublishReachesOnlyTheUsersConnections) {
  Service s;
  std::string a = s.register_user("jack", "jack@example.com")["access"];
  std::string b = s.register_user("kate", "kate@example.com")["access"];
  // Two channels for jack and one for kate, all authenticated before anything is published.
  Channel a_counters(s, "counters"), a_messages(s, "messages"), b_counters(s, "counters");
  a_counters.send(Json{{"token", a}}.dump());
  a_messages.send(Json{{"token", a}}.dump());
  b_counters.send(Json{{"token", b}}.dump());
  ASSERT_EQ(a_counters.wait_frames(1).size(), 1u);
  ASSERT_EQ(a_messages.wait_frames(1).size(), 1u);
  ASSERT_EQ(b_counters.wait_frames(1).size(), 1u);

  // A counters sync publishes a record to the caller's counters channel; frame 0 is the
  // authentication answer, so the record is frame 1.
  ASSERT_EQ(s.call("GET", "/counters/v1/sync/", {}, a).status, 200);
  auto frames = a_counters.wait_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  auto record = Json::parse(frames[1]);
  EXPECT_TRUE(record.contains("each_chat"));
  // The wait gives stray frames time to arrive before the counts below are checked.
  spin(300);
  EXPECT_EQ(b_counters.frames().size(), 1u) << "another user's channel got the frame";
  EXPECT_EQ(a_messages.frames().size(), 1u) << "another channel got the frame";
}

TEST(Realtime, QrLoginHandsTokensToTheWaitingDevice) {
  Service s;
  std::string approver = s.register_user("lena", "lena@example.com")["access"];
  Channel device(s, "qr-login");
  // No authentication frame is sent; the channel's first frame is the client id that the approving
  // device names.
  auto frames = device.wait_frames(1);
  ASSERT_EQ(frames.size(), 1u);
  std::string client_id = frames[0];
  ASSERT_FALSE(client_id.empty());
  // The client id is checked not to contain the text "refresh".
  EXPECT_EQ(client_id.find("refresh"), std::string::npos);

  Json approve = {{"client_id", client_id}, {"session_name", "1700000000000_web"}, {"device_id", "web_1"}};
  // Approval without a token is refused.
  EXPECT_EQ(s.call("POST", "/auth/v1/login-qr/", approve).status, 401) << "approval needs a signed-in device";
  auto ok = s.call("POST", "/auth/v1/login-qr/", approve, approver);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  // Approval sends the new tokens to the waiting device as its second frame; the access token then
  // works as lena.
  frames = device.wait_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  auto tokens = Json::parse(frames[1]);
  ASSERT_TRUE(tokens["access"].is_string() && tokens["refresh"].is_string() && tokens["enterprise_token"].is_string());
  auto info = s.call("GET", "/account/v1/info/", {}, tokens["access"]);
  EXPECT_EQ(info.body["username"], "lena");
  // The client id is used up after one approval.
  EXPECT_EQ(s.call("POST", "/auth/v1/login-qr/", approve, approver).status, 404) << "a QR code works once";
  auto sessions = s.call("GET", "/sessions/v1/all/", {}, approver).body;
  // Two sessions: one from registering and one created by the QR login.
  EXPECT_EQ(sessions.size(), 2u);
}

TEST(Realtime, ClosingASessionEndsItsChannels) {
  Service s;
  Json first = s.register_user("mona", "mona@example.com");
  // A second login gives the same user a second session with its own tokens.
  Json second = s.login_email("mona@example.com");
  Channel kept(s, "counters"), ended(s, "counters");
  kept.send(Json{{"token", first["access"]}}.dump());
  ended.send(Json{{"token", second["access"]}}.dump());
  ASSERT_EQ(kept.wait_frames(1).size(), 1u);
  ASSERT_EQ(ended.wait_frames(1).size(), 1u);
  // Logging out with the second session's token ends only that session; the wait lets its channel
  // close before the publish.
  ASSERT_EQ(s.call("DELETE", "/auth/v1/logout/", {}, second["access"]).status, 200);
  spin(200);
  ASSERT_EQ(s.call("GET", "/counters/v1/sync/", {}, first["access"]).status, 200);
  EXPECT_EQ(kept.wait_frames(2).size(), 2u);
  spin(200);
  EXPECT_EQ(ended.frames().size(), 1u) << "a logged-out session still receives frames";
}

namespace {
// A masked client frame (the mask key is zero, so the payload goes as it is).
std::string client_frame(int opcode, bool fin, const std::string& payload) {
  // First byte is FIN (0x80) plus the opcode, e.g. 0x81 for a final text frame, 0x01 for a text
  // frame with more fragments to follow, 0x00 for a middle continuation.
  std::string frame(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
  // The second byte always sets the mask bit 0x80; a payload under 126 bytes puts its length in
  // the low seven bits, e.g. 5 bytes give 0x85.
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    // Larger payloads use 127 and then the length as eight bytes, most significant first: 16384
    // gives 00 00 00 00 00 00 40 00.
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((payload.size() >> shift) & 0xff);
  }
  // The four zero bytes are the mask key.
  return frame + std::string(4, '\0') + payload;
}
}  // namespace

// Messages larger than the cap end the connection, whether sent as one frame or as many small fragments;
// a fragmented message within the cap still arrives whole.
TEST(Realtime, OversizedMessagesEndTheConnection) {
  // The cap is 4096 bytes per message.
  Service s({"--max-frame-bytes", "4096"});
  const std::string piece(1024, 'x');
  // One text start, fifteen continuations and a final piece: 17 pieces of 1024 bytes, or 17408
  // bytes. Each piece is under the cap, but the whole message is over it.
  std::string fragments = client_frame(1, false, piece);
  for (int i = 0; i < 15; ++i) fragments += client_frame(0, false, piece);
  fragments += client_frame(0, true, piece);
  struct Case {
    const char* name;
    std::string frames;
    bool closes;
  };
  // The two small fragments join to {"token": 5}, whose token is not a string, so a connection
  // that received the whole message answers with the bad-token text. Oversized messages are closed
  // before any answer.
  const std::vector<Case> cases = {
      {"small message in fragments", client_frame(1, false, "{\"tok") + client_frame(0, true, "en\": 5}"), false},
      {"one large frame", client_frame(1, true, std::string(16384, 'x')), true},
      {"large message in small fragments", fragments, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(s.port());
    // A hand-written upgrade request, so the raw frames go out unchanged.
    conn.send("GET /ws/counters/ HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    const std::string& head = conn.read_until([](const std::string& t) { return t.find("\r\n\r\n") != std::string::npos; });
    ASSERT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
    conn.send(c.frames);
    // Reads until the refusal text appears or the time limit passes.
    const std::string& all = conn.read_until(
        [](const std::string& t) { return t.find("Token is invalid or expired.") != std::string::npos; }, 5000);
    EXPECT_EQ(conn.closed_by_service(), c.closes) << all;
    EXPECT_EQ(all.find("Token is invalid or expired.") != std::string::npos, !c.closes) << all;
  }
}

// Connections silent for --idle-timeout are dropped; the service's pings keep a quiet channel alive.
TEST(Realtime, QuietChannelsOutliveTheIdleTimeout) {
  // The test stays silent for longer than the idle timeout, so only the service's pings keep the
  // connection open.
  Service s({"--dev-outbox", "--idle-timeout", "2"});
  std::string token = s.register_user("quiet", "quiet@example.com")["access"];
  Channel ch(s, "counters");
  ch.send(Json{{"token", token}}.dump());
  ASSERT_EQ(ch.wait_frames(1).size(), 1u);
  spin(5000);
  ch.send("still there?");
  auto frames = ch.wait_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  // The channel is still open and authenticated, so any frame is answered with "[]".
  EXPECT_EQ(frames[1], "[]");
}
