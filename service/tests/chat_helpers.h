// Steps the chat and message tests share: users, chats of each kind, channels and counters.
#pragma once

#include "service_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qs_test {

// The first frame a channel sends after accepting a token. listen compares against it, so the
// frames that follow start at index 1.
inline const char* kAuthOk = "Authentication successful.";

// Registers the name with an address derived from it and returns the access token from the
// registration answer.
inline std::string signed_in(Service& s, const std::string& name) {
  return s.register_user(name, name + "@example.com")["access"];
}

// Returns the new chat's id, or an empty string when the answer has no string chat_id, so a failed
// creation shows up as a test failure rather than a throw.
inline std::string create_chat(Service& s, const std::string& token, const Json& body) {
  auto r = s.call("POST", "/chats/v1/chat/create/", body, token);
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(r.body["chat_id"].is_string()) << r.raw;
  return r.body["chat_id"].is_string() ? r.body["chat_id"].get<std::string>() : "";
}

inline Json personal_with(const std::vector<std::string>& participants, const std::string& name = "") {
  return {{"chat_name", name}, {"chat_description", ""}, {"chat_avatar", ""},
          {"participants", participants}, {"is_public", false}};
}

inline Json public_chat(const std::string& name, const std::string& description) {
  return {{"chat_name", name}, {"chat_description", description}, {"chat_avatar", ""},
          {"participants", Json::array()}, {"is_public", true}};
}

// The record of `chat_id` in a list answer, or null.
inline Json in_list(const Json& list, const std::string& chat_id) {
  // Returns the first record whose chat_id equals the given id.
  for (const auto& record : list)
    if (record["chat_id"] == chat_id) return record;
  return nullptr;
}

// A channel of the user's, authenticated.
inline std::unique_ptr<Channel> listen(Service& s, const char* channel, const std::string& token) {
  // Opens the named channel and sends the token as a JSON object. A refused token shows up only as
  // a mismatch on the first frame; the channel is returned either way.
  auto c = std::make_unique<Channel>(s, channel);
  c->send(Json{{"token", token}}.dump());
  EXPECT_EQ(c->wait_frames(1).at(0), kAuthOk);
  return c;
}

// Waits for a frame that `wanted` accepts; null when none came in time.
inline Json wait_frame(Channel& channel, const std::function<bool(const Json&)>& wanted, int timeout_ms = 5000) {
  // The deadline is checked only after every frame in hand has been scanned, so a frame already
  // received is found even with a timeout of zero.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Counts the frames already tested, so each frame is parsed once across rounds.
  std::size_t seen = 0;
  while (true) {
    const auto& frames = channel.frames();
    for (; seen < frames.size(); ++seen) {
      // Parsing with exceptions turned off makes text frames such as kAuthOk come back discarded,
      // and they are skipped.
      Json frame = Json::parse(frames[seen], nullptr, false);
      if (!frame.is_discarded() && wanted(frame)) return frame;
    }
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    // Waits at most 100 ms for one frame more than were seen, then scans again, until the deadline
    // passes.
    channel.wait_frames(seen + 1, 100);
  }
}

inline Json counters(Service& s, const std::string& token) {
  return s.call("GET", "/counters/v1/get/all/", {}, token).body;
}

}  // namespace qs_test
