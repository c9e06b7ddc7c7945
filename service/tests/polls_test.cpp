// Polls over HTTP: who creates them, voting once, the counts and shares everyone reads, results with or
// without voters, changing the options, deletion, and the announcement that carries the live poll into the
// members' open conversations (for a secure chat too, whose content the service cannot read).
#include "chat_helpers.h"
#include "service_fixture.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

// Poll and option ids come back as JSON integers; this renders one as decimal text for a request
// path, e.g. 42 becomes "42".
std::string id_text(const Json& id) { return std::to_string(id.get<long long>()); }
// Builds a 64-character string of one repeated character, used below as each member's key
// fingerprint in a secure chat.
std::string fp(char c) { return std::string(64, c); }

// Request body for creating a poll in `chat`. The description is null unless a test overwrites it,
// and the options go in unchanged, so tests can send blank or padded ones.
Json poll_body(const std::string& chat, std::vector<std::string> options, bool multiple = false, bool anonymous = false) {
  return {{"chat", chat},          {"poll_name", "Where do we meet?"}, {"poll_description", nullptr},
          {"options_add", options}, {"is_anonymous", anonymous},        {"is_multiple_choices", multiple}};
}

// Uses EXPECT rather than ASSERT, so a failed creation is reported but the response body is still
// returned.
Json create_poll(Service& s, const std::string& token, const Json& body) {
  auto r = s.call("POST", "/polls/v1/poll/create/", body, token);
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.body;
}

// Posts the announcement of a poll: the content names it for the readers, the body for the service.
Json announce(Service& s, const std::string& token, const std::string& chat, const Json& poll_id, const Json& content) {
  // The poll id goes at the top level of the request beside the content, which is how the service
  // learns which poll the message announces.
  auto r = s.call("POST", "/messages/v1/message/" + chat + "/create/", Json{{"content", content}, {"poll", poll_id}}, token);
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.body;
}

// Joins a poll id and a trailing route, e.g. poll 7 and "result/" give "/polls/v1/poll/7/result/".
std::string poll_path(const Json& poll_id, const std::string& rest) { return "/polls/v1/poll/" + id_text(poll_id) + "/" + rest; }

// Picks the option by its position in the poll as returned at creation, so an index keeps naming
// the same option after later changes. Only the status comes back, so tests can expect refusals
// too.
int vote(Service& s, const std::string& token, const Json& poll, int option_index) {
  return s.call("POST", poll_path(poll["poll_id"], "vote/" + id_text(poll["options"][option_index]["option_id"]) + "/"), {}, token).status;
}

// A poll's options as "name votes share%" lines.
std::vector<std::string> tally(const Json& poll) {
  std::vector<std::string> out;
  // percentage_votes is a fraction; multiplying by 100 and adding 0.5 before truncating rounds to
  // the nearest whole percent, e.g. 0.5 gives 50 and one third gives 33.
  for (const auto& o : poll["options"])
    out.push_back(o["option_name"].get<std::string>() + " " + std::to_string(o["votes_count"].get<int>()) + " " +
                  std::to_string(static_cast<int>(o["percentage_votes"].get<double>() * 100 + 0.5)) + "%");
  return out;
}

// Reads one message as the token's user sees it, so the embedded poll's voted_for shows that
// reader's own votes.
Json message_of(Service& s, const std::string& token, const std::string& chat, const Json& id) {
  return s.call("GET", "/messages/v1/" + chat + "/message/" + id_text(id) + "/", {}, token).body;
}

// Members are initialised in declaration order, so the service exists before the three users sign
// in, and all three exist before ann creates the three-person chat that polls need.
struct Trio {
  Service s;
  std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  std::string chat = create_chat(s, ann, personal_with({"ben", "cat"}, "Trio"));
};

}  // namespace

TEST(Polls, OnlyTheCreatorOfAChatOfMoreThanTwoAsksAndTheQuestionIsChecked) {
  Trio t;
  Service& s = t.s;
  const std::string dan = signed_in(s, "dan");
  // A chat of only ann and ben, used to show that a poll needs more than two members.
  const std::string pair = create_chat(s, t.ann, personal_with({"ben"}));
  Json blank = poll_body(t.chat, {"Here", "There"});
  // A question of only spaces counts as blank.
  blank["poll_name"] = "   ";
  // The token is held by reference; the strings it refers to live in t or in this test for the
  // whole loop.
  struct Case {
    const char* what;
    const std::string& token;
    Json body;
    int status;
  };
  // A member who did not create the chat gets 403, but a non-member gets 400. Options are refused
  // when fewer than two remain after blanks are dropped, or when they are not strings.
  const std::vector<Case> cases = {
      {"a two-person chat", t.ann, poll_body(pair, {"Here", "There"}), 400},
      {"a member who did not create the chat", t.ben, poll_body(t.chat, {"Here", "There"}), 403},
      {"an outsider", dan, poll_body(t.chat, {"Here", "There"}), 400},
      {"a blank question", t.ann, blank, 400},
      {"one option", t.ann, poll_body(t.chat, {"Here"}), 400},
      {"two options of which one is blank", t.ann, poll_body(t.chat, {"Here", "  "}), 400},
      {"options that are not texts", t.ann, {{"chat", t.chat}, {"poll_name", "Q"}, {"options_add", {1, 2}}}, 400},
      {"no chat", t.ann, {{"poll_name", "Q"}, {"options_add", {"a", "b"}}}, 400},
  };
  for (const auto& c : cases) {
    auto r = s.call("POST", "/polls/v1/poll/create/", c.body, c.token);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
  }
  // Blank options are dropped; the rest is kept as asked.
  Json body = poll_body(t.chat, {" Here ", "", "There"}, true, true);
  body["poll_description"] = "Saturday";
  const Json poll = create_poll(s, t.ann, body);
  // " Here " is trimmed to "Here" and the empty option is dropped, leaving two options with no
  // votes.
  EXPECT_EQ(tally(poll), (std::vector<std::string>{"Here 0 0%", "There 0 0%"}));
  EXPECT_EQ(poll["poll_description"], "Saturday");
  EXPECT_EQ(poll["is_multiple_choices"], true);
  EXPECT_EQ(poll["is_anonymous"], true);
  // The creator has not voted, so the caller's list of chosen option ids is empty.
  EXPECT_TRUE(poll["voted_for"].empty());
  // The per-chat list holds only polls the caller created: ann sees her one poll and ben sees
  // none.
  const Json mine = s.call("GET", "/polls/v1/my/all/chat/" + t.chat + "/", {}, t.ann).body;
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["poll_id"], poll["poll_id"]);
  EXPECT_TRUE(s.call("GET", "/polls/v1/my/all/chat/" + t.chat + "/", {}, t.ben).body.empty()) << "only one's own polls";
}

TEST(Polls, MembersVoteOnceAndEveryOpenChatReadsTheSameShares) {
  Trio t;
  Service& s = t.s;
  const std::string dan = signed_in(s, "dan");
  const Json poll = create_poll(s, t.ann, poll_body(t.chat, {"Park", "Cafe", "Pier"}));
  // The content names the poll for readers; the response already embeds the live poll with ann's
  // empty voted_for.
  const Json message = announce(s, t.ann, t.chat, poll["poll_id"], {{"text", "Please take the poll:"}, {"poll", poll["poll_id"]}});
  EXPECT_EQ(message["poll"]["poll_id"], poll["poll_id"]);
  EXPECT_TRUE(message["poll"]["voted_for"].empty());
  // Both listeners start before any vote, so they receive the updates the votes trigger.
  auto ann_messages = listen(s, "messages", t.ann);
  auto cat_messages = listen(s, "messages", t.cat);

  ASSERT_EQ(vote(s, t.ben, poll, 0), 200);
  // Cat's frame for the announcement carries the refreshed poll; a null result means no matching
  // frame arrived.
  Json frame = wait_frame(*cat_messages, [&](const Json& f) { return f["message_id"] == message["message_id"] && f.contains("poll"); });
  ASSERT_FALSE(frame.is_null()) << "the vote reached the other members' open chats";
  // One voter chose Park, so Park holds 1 of 1 votes, or 100%, and the other options 0%.
  EXPECT_EQ(tally(frame["poll"]), (std::vector<std::string>{"Park 1 100%", "Cafe 0 0%", "Pier 0 0%"}));
  EXPECT_TRUE(frame["poll"]["voted_for"].empty()) << "cat has not voted";

  struct Refusal {
    const char* what;
    const std::string& token;
    std::string path;
    int status;
    const char* detail;
  };
  // Cafe's option id, used for votes that must be refused.
  const std::string other = id_text(poll["options"][1]["option_id"]);
  // This poll takes one choice, so any second vote by ben is refused whatever the option. An
  // outsider gets the same 404 as a poll that does not exist.
  const std::vector<Refusal> refusals = {
      {"a second vote, for another option", t.ben, poll_path(poll["poll_id"], "vote/" + other + "/"), 400, "You have already voted in this poll."},
      {"the same vote again", t.ben, poll_path(poll["poll_id"], "vote/" + id_text(poll["options"][0]["option_id"]) + "/"), 400, "You have already voted in this poll."},
      {"an outsider", dan, poll_path(poll["poll_id"], "vote/" + other + "/"), 404, "No such poll."},
      {"an option of no poll", t.cat, poll_path(poll["poll_id"], "vote/999999/"), 404, "The poll has no such option."},
      {"no such poll", t.cat, poll_path(Json(999999), "vote/" + other + "/"), 404, "No such poll."},
  };
  for (const auto& r : refusals) {
    auto answer = s.call("POST", r.path, {}, r.token);
    EXPECT_EQ(answer.status, r.status) << r.what << ": " << answer.raw;
    EXPECT_EQ(answer.body["detail"], r.detail) << r.what;
  }

  // Cat picks Cafe; with two voters holding one vote each, Park and Cafe each stand at 1 of 2, or
  // 50%.
  ASSERT_EQ(vote(s, t.cat, poll, 1), 200);
  const std::vector<std::string> shares = {"Park 1 50%", "Cafe 1 50%", "Pier 0 0%"};
  // Waits for ann's frame showing exactly these shares, skipping any earlier frame that still
  // shows ben's vote alone.
  frame = wait_frame(*ann_messages, [&](const Json& f) { return f.contains("poll") && tally(f["poll"]) == shares; });
  EXPECT_FALSE(frame.is_null()) << "the creator's chat follows";
  // Every member reads the same counts and shares from the stored message.
  for (const auto* token : {&t.ann, &t.ben, &t.cat})
    EXPECT_EQ(tally(message_of(s, *token, t.chat, message["message_id"])["poll"]), shares);
  // voted_for is per reader: ben's view lists only Park's option id.
  EXPECT_EQ(message_of(s, t.ben, t.chat, message["message_id"])["poll"]["voted_for"], Json::array({poll["options"][0]["option_id"]}));

  // Results name the voters per option.
  const Json results = s.call("GET", poll_path(poll["poll_id"], "result/"), {}, t.cat).body;
  // Results key the votes by option id as text, each entry with the list of users who chose that
  // option.
  const auto voters = [&](int index) {
    std::vector<std::string> names;
    for (const auto& u : results["votes"][id_text(poll["options"][index]["option_id"])]["users"]) names.push_back(u["username"]);
    return names;
  };
  EXPECT_EQ(voters(0), std::vector<std::string>{"ben"});
  EXPECT_EQ(voters(1), std::vector<std::string>{"cat"});
  EXPECT_TRUE(voters(2).empty());
  EXPECT_EQ(tally(results), shares);
}

TEST(Polls, MultipleChoiceCountsEachOptionOnceAndAnonymousResultsNameNobody) {
  Trio t;
  Service& s = t.s;
  const Json poll = create_poll(s, t.ann, poll_body(t.chat, {"Tea", "Cake", "Soup"}, true, true));
  EXPECT_EQ(vote(s, t.ben, poll, 0), 200);
  EXPECT_EQ(vote(s, t.ben, poll, 1), 200);
  // A member may choose several options but each option only once, so ben's second vote for Cake
  // is refused.
  EXPECT_EQ(vote(s, t.ben, poll, 1), 400) << "one vote per option";
  EXPECT_EQ(vote(s, t.cat, poll, 1), 200);
  // Two members voted, so shares are of 2: Tea has 1 of 2, or 50%, and Cake 2 of 2, or 100%.
  const Json results = s.call("GET", poll_path(poll["poll_id"], "result/"), {}, t.ben).body;
  // Shares are of the voters, so a multiple-choice poll may add up to more than the whole.
  EXPECT_EQ(tally(results), (std::vector<std::string>{"Tea 1 50%", "Cake 2 100%", "Soup 0 0%"}));
  // voted_for is the reader's own choices: ben chose Tea and Cake.
  EXPECT_EQ(results["voted_for"].size(), 2u);
  // An anonymous poll still has an entry for each of the three options, but every users list is
  // empty.
  ASSERT_EQ(results["votes"].size(), 3u);
  for (const auto& [option, entry] : results["votes"].items()) EXPECT_TRUE(entry["users"].empty()) << option;
}

TEST(Polls, TheCreatorChangesOptionsAndDeletionLeavesADeletedPoll) {
  Trio t;
  Service& s = t.s;
  const Json poll = create_poll(s, t.ann, poll_body(t.chat, {"Red", "Blue", "Green"}));
  const Json id = poll["poll_id"];
  const Json message = announce(s, t.ann, t.chat, id, {{"text", "Please take the poll:"}, {"poll", id}});
  // Ben's vote goes to Green, which a removal below takes away.
  ASSERT_EQ(vote(s, t.ben, poll, 2), 200);
  auto cat_messages = listen(s, "messages", t.cat);

  // Only the creator changes options: ben gets 403, a blank name gets 400, and a padded name is
  // stored trimmed.
  EXPECT_EQ(s.call("POST", poll_path(id, "option/add/"), Json{{"option_name", "Pink"}}, t.ben).status, 403);
  EXPECT_EQ(s.call("POST", poll_path(id, "option/add/"), Json{{"option_name", "  "}}, t.ann).status, 400);
  auto added = s.call("POST", poll_path(id, "option/add/"), Json{{"option_name", " Pink "}}, t.ann);
  ASSERT_EQ(added.status, 200) << added.raw;
  EXPECT_EQ(added.body["option_name"], "Pink");
  // Cat's open chat receives the poll with its fourth option.
  EXPECT_FALSE(wait_frame(*cat_messages, [&](const Json& f) { return f.contains("poll") && f["poll"]["options"].size() == 4; }).is_null());

  // Removing an option takes its votes with it; two options always stay.
  const auto remove = [&](int index, const std::string& token) {
    // Indexes refer to the options as first created: 0 Red, 1 Blue, 2 Green. Pink is never removed
    // here.
    return s.call("DELETE", poll_path(id, "option/" + id_text(poll["options"][index]["option_id"]) + "/delete/"), {}, token).status;
  };
  EXPECT_EQ(remove(2, t.ben), 403);
  EXPECT_EQ(remove(2, t.ann), 200);
  // Green is gone together with ben's vote, so the three remaining options stand at zero.
  EXPECT_EQ(tally(message_of(s, t.ben, t.chat, message["message_id"])["poll"]), (std::vector<std::string>{"Red 0 0%", "Blue 0 0%", "Pink 0 0%"}));
  EXPECT_EQ(remove(0, t.ann), 200);
  // After Red goes, only Blue and Pink remain, so removing Blue would leave fewer than two and is
  // refused.
  EXPECT_EQ(remove(1, t.ann), 400) << "a poll keeps two options";

  // Deleting the poll is the creator's alone.
  EXPECT_EQ(s.call("DELETE", poll_path(id, "delete/"), {}, t.ben).status, 403);
  ASSERT_EQ(s.call("DELETE", poll_path(id, "delete/"), {}, t.ann).status, 200);
  // Once the poll is deleted, the announcement's frame arrives without the poll object.
  const Json frame = wait_frame(*cat_messages, [&](const Json& f) { return f["message_id"] == message["message_id"] && !f.contains("poll"); });
  ASSERT_FALSE(frame.is_null()) << "open chats learn the poll is gone";
  EXPECT_EQ(frame["content"]["poll"], id) << "the announcement stays, so it reads as a deleted poll";
  EXPECT_FALSE(message_of(s, t.ben, t.chat, message["message_id"]).contains("poll"));

  // A vote on a deleted poll gets 400 with its own message rather than 404. Results then answer
  // 404, a second deletion 400, and the poll drops out of the creator's list.
  auto late = s.call("POST", poll_path(id, "vote/" + id_text(poll["options"][1]["option_id"]) + "/"), {}, t.cat);
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(late.body["detail"], "This poll was deleted; it takes no votes.");
  EXPECT_EQ(s.call("GET", poll_path(id, "result/"), {}, t.cat).status, 404);
  EXPECT_EQ(s.call("DELETE", poll_path(id, "delete/"), {}, t.ann).status, 400);
  EXPECT_TRUE(s.call("GET", "/polls/v1/my/all/chat/" + t.chat + "/", {}, t.ann).body.empty());
}

TEST(Polls, AnAnnouncementNamesOnlyAnUnannouncedPollOfItsAuthorInItsChat) {
  Trio t;
  Service& s = t.s;
  Json body = personal_with({"ben", "cat"});
  body["is_secure"] = true;
  // Each member maps to one fingerprint and one key text.
  body["participants_keys"] = {{"ann", {{fp('a'), "w-a"}}}, {"ben", {{fp('b'), "w-b"}}}, {"cat", {{fp('c'), "w-c"}}}};
  const std::string secure = create_chat(s, t.ann, body);
  // A secure chat's content is an opaque sealed value, so the service cannot find a poll id inside
  // it.
  const Json sealed = {{"encrypt_data", "U2FsdGVkX1+cipher"}};
  const Json secure_poll = create_poll(s, t.ann, poll_body(secure, {"Yes", "No"}));
  const Json plain_poll = create_poll(s, t.ann, poll_body(t.chat, {"Yes", "No"}));

  // Returns only the status, so refusals can be checked.
  const auto post = [&](const std::string& chat, const Json& request, const std::string& token) {
    return s.call("POST", "/messages/v1/message/" + chat + "/create/", request, token).status;
  };
  // A poll may be announced only in its own chat, only by its creator, and only with a numeric id.
  EXPECT_EQ(post(secure, {{"content", sealed}, {"poll", plain_poll["poll_id"]}}, t.ann), 400) << "a poll of another chat";
  EXPECT_EQ(post(t.chat, {{"content", {{"text", "x"}, {"poll", plain_poll["poll_id"]}}}}, t.ben), 400) << "someone else's poll";
  // Here the content names no poll and the body's poll is not a number.
  EXPECT_EQ(post(t.chat, {{"content", {{"text", "x"}}}, {"poll", "abc"}}, t.ann), 400) << "no poll id";

  // The encrypted announcement carries the poll once the body names it.
  const Json announced = announce(s, t.ann, secure, secure_poll["poll_id"], sealed);
  // The sealed content is stored as sent; the poll comes from the body.
  EXPECT_EQ(announced["content"], sealed);
  EXPECT_EQ(announced["poll"]["poll_id"], secure_poll["poll_id"]);
  // A poll can be announced only once.
  EXPECT_EQ(post(secure, {{"content", sealed}, {"poll", secure_poll["poll_id"]}}, t.ann), 400) << "announced already";
  // In a plain chat the content's own `poll` is enough.
  EXPECT_EQ(post(t.chat, {{"content", {{"text", "Please take the poll:"}, {"poll", plain_poll["poll_id"]}}}}, t.ann), 200);
  // The last history entry is expected to be the announcement just posted.
  const Json history = s.call("GET", "/messages/v1/" + t.chat + "/all/", {}, t.cat).body["data"];
  EXPECT_EQ(history.back()["poll"]["poll_id"], plain_poll["poll_id"]);
}
