// Reactions over HTTP: the catalogue, one reaction per user and message that a new choice replaces, taking
// back one's own, the members' open conversations following live, and who may react at all.
#include "chat_helpers.h"
#include "service_fixture.h"

#include <gtest/gtest.h>

#include <set>

using namespace qs_test;

namespace {

std::string id_text(const Json& id) { return std::to_string(id.get<long long>()); }

Json posted(Service& s, const std::string& token, const std::string& chat, const std::string& text) {
  auto r = s.call("POST", "/messages/v1/message/" + chat + "/create/", Json{{"content", {{"text", text}}}}, token);
  EXPECT_EQ(r.status, 200) << r.raw;
  // Only the new message's id is kept.
  return r.body["message_id"];
}

// The add route puts the message id after "message/", while the removal route below puts it after
// "reaction/".
std::string add_path(const std::string& chat, const Json& id) {
  return "/messages/v1/" + chat + "/message/" + id_text(id) + "/reaction/add/";
}
// Removal names no reaction, since a user holds at most one per message.
std::string remove_path(const std::string& chat, const Json& id) {
  return "/messages/v1/message/" + chat + "/reaction/" + id_text(id) + "/delete/";
}

// The summary as "emoji count mine" lines, in order: easy to compare and to read in a failure.
std::vector<std::string> summary(const Json& reactions) {
  std::vector<std::string> out;
  // is_my marks the reader's own reaction; e.g. ann reading her own single like gets "<emoji> 1
  // mine".
  for (const auto& r : reactions)
    out.push_back(r["emoji"]["emoji"].get<std::string>() + " " + std::to_string(r["count"].get<int>()) +
                  (r["is_my"].get<bool>() ? " mine" : ""));
  return out;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(Reactions, CatalogueNamesEachEmojiOnce) {
  Service s;
  const std::string ann = signed_in(s, "ann");
  auto r = s.call("GET", "/reactions/v1/get/all/", {}, ann);
  ASSERT_EQ(r.status, 200) << r.raw;
  // Later tests use the first two entries as two distinct reactions, so at least two are required.
  ASSERT_GE(r.body.size(), 2u);
  std::set<std::string> emojis;
  for (const auto& entry : r.body) {
    EXPECT_TRUE(entry["reaction_id"].is_number_integer()) << entry;
    EXPECT_FALSE(entry["reaction_name"].get<std::string>().empty()) << entry;
    // insert reports false in .second for an emoji already seen, which fails the check.
    EXPECT_TRUE(emojis.insert(entry["reaction_data"]["emoji"].get<std::string>()).second) << entry;
  }
  // Without a token the catalogue is refused.
  EXPECT_EQ(s.call("GET", "/reactions/v1/get/all/").status, 401);
}

TEST(Reactions, OneChoicePerUserReplacedAndTakenBackReachesOpenChats) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  const Json catalogue = s.call("GET", "/reactions/v1/get/all/", {}, ann).body;
  // Two different catalogue entries: their ids for requests and their emojis for the expected
  // summaries.
  const Json like = catalogue[0]["reaction_id"], love = catalogue[1]["reaction_id"];
  const std::string l = catalogue[0]["reaction_data"]["emoji"], h = catalogue[1]["reaction_data"]["emoji"];
  const std::string chat = create_chat(s, ann, personal_with({"ben"}));
  const Json id = posted(s, ben, chat, "Dinner at eight?");
  auto ann_messages = listen(s, "messages", ann);
  auto ben_messages = listen(s, "messages", ben);
  // Each member's frame carries that member's own choice.
  auto next_frames = [&](const Lines& for_ann, const Lines& for_ben) {
    auto matches = [&](const Lines& wanted) {
      // wanted is copied into the predicate, so it stays valid after matches returns.
      return [&, wanted](const Json& f) { return f["message_id"] == id && summary(f["reactions"]) == wanted; };
    };
    EXPECT_FALSE(wait_frame(*ann_messages, matches(for_ann)).is_null()) << "ann's chat shows " << testing::PrintToString(for_ann);
    EXPECT_FALSE(wait_frame(*ben_messages, matches(for_ben)).is_null()) << "ben's chat shows " << testing::PrintToString(for_ben);
  };

  struct Step {
    const char* what;
    const std::string& token;
    const char* method;
    Json reaction;  // null: take back
    Lines answer, for_ann, for_ben;
  };
  // Trace: ann likes (1 like), ben likes (2). Ann then switches to love, so like drops to 1
  // (ben's) and love has 1 (ann's). Posting the same choice changes nothing, and taking hers back
  // leaves ben's like alone.
  const std::vector<Step> steps = {
      {"ann likes it", ann, "POST", like, {l + " 1 mine"}, {l + " 1 mine"}, {l + " 1"}},
      {"ben likes it too", ben, "POST", like, {l + " 2 mine"}, {l + " 2 mine"}, {l + " 2 mine"}},
      {"ann changes her mind", ann, "POST", love, {l + " 1", h + " 1 mine"}, {l + " 1", h + " 1 mine"}, {l + " 1 mine", h + " 1"}},
      {"choosing the same again changes nothing", ann, "POST", std::to_string(love.get<int>()),
       {l + " 1", h + " 1 mine"}, {l + " 1", h + " 1 mine"}, {l + " 1 mine", h + " 1"}},
      {"ann takes hers back", ann, "DELETE", nullptr, {l + " 1"}, {l + " 1"}, {l + " 1 mine"}},
  };
  // The fourth step sends love's id as decimal text, which the service treats as the same
  // reaction.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    auto r = step.reaction.is_null() ? s.call("DELETE", remove_path(chat, id), {}, step.token)
                                     : s.call("POST", add_path(chat, id), Json{{"reaction", step.reaction}}, step.token);
    ASSERT_EQ(r.status, 200) << r.raw;
    // The response summary is from the acting user's view.
    EXPECT_EQ(summary(r.body["reactions"]), step.answer);
    next_frames(step.for_ann, step.for_ben);
  }
  // The history reads the same as the frames.
  const Json history = s.call("GET", "/messages/v1/" + chat + "/all/", {}, ben).body["data"];
  // Ben reads his own like as "mine".
  EXPECT_EQ(summary(history.back()["reactions"]), Lines{l + " 1 mine"});
  auto again = s.call("DELETE", remove_path(chat, id), {}, ann);
  // With ann's reaction gone, another take-back gets 404.
  EXPECT_EQ(again.status, 404) << "nothing left to take back";
  EXPECT_EQ(again.body["detail"], "You have no reaction on this message.");
}

TEST(Reactions, OnlyMembersReactToMessagesThatExist) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  const std::string trip = create_chat(s, ann, personal_with({"ben"}));
  const std::string club = create_chat(s, ann, public_chat("Club", "Chess"));
  const Json plan = posted(s, ann, trip, "plan");
  const Json welcome = posted(s, ann, club, "welcome");
  const Json gone = posted(s, ann, trip, "oops");
  // The deleted message keeps its id, used below to show that a deleted message takes no
  // reactions.
  ASSERT_EQ(s.call("DELETE", "/messages/v1/" + trip + "/message/" + id_text(gone) + "/delete/", {}, ann).status, 200);
  const Json like = s.call("GET", "/reactions/v1/get/all/", {}, ann).body[0]["reaction_id"];

  struct Case {
    const char* what;
    const std::string& token;
    std::string path;
    Json reaction;
    int status;
  };
  // An outsider of a personal chat gets 404, while a non-member reader of a public chat gets 403.
  // A message of another chat is 404, as if absent from this one.
  const std::vector<Case> cases = {
      {"an outsider of a personal chat", cat, add_path(trip, plan), like, 404},
      {"a reader of a public chat who has not joined", cat, add_path(club, welcome), like, 403},
      {"a message of another chat", ann, add_path(trip, welcome), like, 404},
      {"a deleted message", ben, add_path(trip, gone), like, 400},
      {"no reaction", ben, add_path(trip, plan), nullptr, 400},
      {"a reaction outside the catalogue", ben, add_path(trip, plan), 9999, 400},
      {"a reaction id that is no number", ben, add_path(trip, plan), "1; DROP TABLE reactions", 400},
      {"an outsider taking back", cat, remove_path(trip, plan), nullptr, 404},
  };
  for (const auto& c : cases) {
    // Only remove_path contains "/delete/", so that choice picks the method.
    const bool removing = c.path.find("/delete/") != std::string::npos;
    auto r = removing ? s.call("DELETE", c.path, {}, c.token) : s.call("POST", c.path, Json{{"reaction", c.reaction}}, c.token);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
  }
  EXPECT_EQ(s.call("POST", add_path(trip, plan), Json{{"reaction", like}}).status, 401);
  // data[0] is the first message, "plan"; none of the refused requests left a reaction on it.
  EXPECT_TRUE(s.call("GET", "/messages/v1/" + trip + "/all/", {}, ann).body["data"][0]["reactions"].empty());
}
