// Calls: the history each participant keeps of a call, the incoming calls a callee is rung for, the `call`
// channel frames that end a meeting, access for participants only, partial updates, search, and the meeting
// host's signalling relay.
#include "chat_helpers.h"

#include <gtest/gtest.h>

#include <set>

using namespace qs_test;

namespace {

// Builds a room name containing the caller's username; tests append a suffix when one caller needs
// several rooms.
std::string room_of(const std::string& caller) { return "call_1765800000000_" + caller + "_k3x9q"; }

// The caller rings the callees as the call screen does: the push first, then the history entry.
void place_call(Service& s, const std::string& token, const std::string& room, const std::vector<std::string>& callees) {
  // An ASSERT in a void helper returns from the helper only, so the calling test goes on after a
  // failure here.
  auto pushed = s.call("POST", "/push/v1/new-call/", Json{{"external_id", callees}, {"room_name", room}}, token);
  ASSERT_EQ(pushed.status, 200) << pushed.raw;
  auto added = s.call("POST", "/calls/v1/history/add/", Json{{"call_record_name", room}, {"participants", callees}},
                      token);
  ASSERT_EQ(added.status, 200) << added.raw;
}

// Sends a partial update as the given user. The call is addressed by room name here, while reading
// and deleting use the numeric call_id.
HttpResult update(Service& s, const std::string& token, const std::string& room, const Json& change) {
  return s.call("PATCH", "/calls/v1/call/" + room + "/update/", change, token);
}

// Returns the body even on a failed status, after the failure has been recorded; the same holds
// for incomings below.
Json history(Service& s, const std::string& token) {
  auto r = s.call("GET", "/calls/v1/history/", {}, token);
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.body;
}

Json incomings(Service& s, const std::string& token) {
  auto r = s.call("GET", "/calls/v1/call-incomings/", {}, token);
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.body;
}

// Waits for a `call` frame after the first `seen` frames that names `room` with is_ended as given.
bool call_frame(Channel& c, std::size_t seen, const std::string& room, bool ended) {
  // Retries for up to five seconds. Each try waits up to 200 ms for more than seen frames and then
  // scans only the frames after seen.
  return wait_until(
      [&] {
        const auto& frames = c.wait_frames(seen + 1, 200);
        for (std::size_t i = seen; i < frames.size(); ++i) {
          // Text that is not JSON parses to a discarded value, which is not an array, so it is
          // skipped. The default !ended means a frame without is_ended never matches.
          auto frame = Json::parse(frames[i], nullptr, false);
          if (frame.is_array() && !frame.empty() && frame[0].value("room_name", "") == room &&
              frame[0].value("is_ended", !ended) == ended)
            return true;
        }
        return false;
      },
      std::chrono::seconds(5));
}

// Lists the participants' usernames in the order the record gives them.
std::vector<std::string> usernames(const Json& record) {
  std::vector<std::string> names;
  for (const auto& u : record["participants_users_data"]) names.push_back(u["username"]);
  return names;
}

}  // namespace

TEST(Calls, AnAnsweredCallRingsItsCalleeUntilAcceptedAndEndsForBothWhenOneHangsUp) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  // ann listens on the call channel before the call is placed, so frames sent for the call reach
  // her.
  auto ann_calls = listen(s, "call", ann);
  const std::string room = room_of("ann");
  place_call(s, ann, room, {"ben"});

  // Only the callee is rung; the caller comes first among the participants.
  EXPECT_TRUE(incomings(s, ann).empty());
  auto ringing = incomings(s, ben);
  ASSERT_EQ(ringing.size(), 1u) << ringing;
  EXPECT_EQ(ringing[0]["call_record_name"], room);
  EXPECT_EQ(usernames(ringing[0]), (std::vector<std::string>{"ann", "ben"}));

  // When ben accepts, his ringing entry disappears and ann's record counts two active
  // participants.
  ASSERT_EQ(update(s, ben, room, {{"is_accepted", true}, {"is_dropped", false}, {"is_ended", false}}).status, 200);
  EXPECT_TRUE(incomings(s, ben).empty());
  EXPECT_EQ(history(s, ann)[0]["active"], 2);

  // Frames already received are skipped, so only a frame sent after ben hangs up can satisfy the
  // wait.
  const std::size_t seen = ann_calls->frames().size();
  ASSERT_EQ(update(s, ben, room, {{"is_ended", true}, {"duration", 60}}).status, 200);
  EXPECT_TRUE(call_frame(*ann_calls, seen, room, true));

  // Each participant has a record of the same call: ann's is outgoing and ben's incoming, both
  // accepted, and no one is active after the hang-up.
  const Json mine = history(s, ann), theirs = history(s, ben);
  ASSERT_EQ(mine.size(), 1u);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(mine[0]["is_incoming"], false);
  EXPECT_EQ(mine[0]["is_accepted"], true);
  EXPECT_EQ(mine[0]["is_dropped"], false);  // "Outgoing"
  EXPECT_EQ(mine[0]["active"], 0);
  EXPECT_EQ(theirs[0]["is_incoming"], true);
  EXPECT_EQ(theirs[0]["is_accepted"], true);  // "Incoming"
  EXPECT_EQ(theirs[0]["duration"], 60);
  EXPECT_EQ(theirs[0]["call_record_name"], room);

  // ann's call_id read as ben returns exactly ben's history entry, so both records share one
  // call_id and the answer is the reader's own view.
  auto one = s.call("GET", "/calls/v1/call/" + mine[0]["call_id"].dump() + "/", {}, ben);
  ASSERT_EQ(one.status, 200) << one.raw;
  EXPECT_EQ(one.body, theirs[0]);
}

TEST(Calls, ADeclinedCallIsDroppedForTheCallerAndAnUnansweredOneIsMissedByTheCallee) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  auto ann_calls = listen(s, "call", ann);
  auto ben_calls = listen(s, "call", ben);

  // The suffixes 1 and 2 give the same caller two distinct rooms.
  const std::string declined = room_of("ann") + "1";
  place_call(s, ann, declined, {"ben"});
  std::size_t seen = ann_calls->frames().size();
  // ben declines with dropped and ended set, and ann's channel then gets an ended frame.
  ASSERT_EQ(update(s, ben, declined, {{"is_accepted", false}, {"is_dropped", true}, {"is_ended", true}}).status, 200);
  EXPECT_TRUE(call_frame(*ann_calls, seen, declined, true));

  const std::string unanswered = room_of("ann") + "2";
  place_call(s, ann, unanswered, {"ben"});
  seen = ben_calls->frames().size();
  // ann hangs up before ben answers; ben's channel gets the ended frame and his ringing entry
  // disappears.
  ASSERT_EQ(update(s, ann, unanswered, {{"is_ended", true}, {"duration", 3}}).status, 200);
  EXPECT_TRUE(call_frame(*ben_calls, seen, unanswered, true));
  EXPECT_TRUE(incomings(s, ben).empty());

  // Newest first: the unanswered call, then the declined one.
  const Json mine = history(s, ann);
  ASSERT_EQ(mine.size(), 2u);
  // Both calls show as dropped on ann's side: one declined and one unanswered.
  EXPECT_EQ(mine[0]["is_dropped"], true);
  EXPECT_EQ(mine[1]["is_dropped"], true);

  // Only the call that never reached the callee is a missed-call notification and badge.
  EXPECT_EQ(counters(s, ben)["calls"], 1);
  auto inbox = s.call("GET", "/notifications/v1/all/", {}, ben).body;
  ASSERT_EQ(inbox.size(), 1u) << inbox;
  EXPECT_EQ(inbox[0]["type"], "call");
  EXPECT_EQ(inbox[0]["call"]["is_accepted"], false);
  const Json theirs = history(s, ben);
  ASSERT_EQ(theirs.size(), 2u);
  EXPECT_EQ(theirs[0]["is_accepted"], false);  // "Missed"
  EXPECT_EQ(inbox[0]["call"]["call_id"], theirs[0]["call_id"]);
  // Looking at the history clears the badge.
  EXPECT_EQ(counters(s, ben)["calls"], 0);
}

TEST(Calls, AGroupCallGoesOnWhileTwoAreInItOrSomeoneIsStillRung) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat"),
                    dan = signed_in(s, "dan");
  const std::string room = room_of("ann");
  place_call(s, ann, room, {"ben", "cat"});
  // The call counts as ended when ann's record says so.
  auto ended = [&] { return history(s, ann)[0]["is_ended"] == true; };

  ASSERT_EQ(update(s, ben, room, {{"is_accepted", false}, {"is_dropped", true}, {"is_ended", true}}).status, 200);
  EXPECT_FALSE(ended()) << "cat is still rung";
  ASSERT_EQ(update(s, cat, room, {{"is_accepted", true}, {"is_ended", false}}).status, 200);
  // Someone in the call brings in another participant, who may then answer.
  ASSERT_EQ(s.call("POST", "/push/v1/new-call/", Json{{"external_id", {"dan"}}, {"room_name", room}}, cat).status, 200);
  ASSERT_EQ(update(s, dan, room, {{"is_accepted", true}, {"is_ended", false}}).status, 200);
  EXPECT_EQ(history(s, ann)[0]["active"], 3);
  // ann hangs up and leaves two in the call. dan leaving then leaves cat alone, which ends it.
  ASSERT_EQ(update(s, ann, room, {{"is_ended", true}}).status, 200);
  EXPECT_FALSE(ended()) << "cat and dan are still talking";
  ASSERT_EQ(update(s, dan, room, {{"is_ended", true}}).status, 200);
  EXPECT_TRUE(ended());
  // The participant list keeps the order in which people were rung, caller first, and still
  // includes ben, who declined.
  EXPECT_EQ(usernames(history(s, dan)[0]), (std::vector<std::string>{"ann", "ben", "cat", "dan"}));
}

TEST(Calls, OnlyParticipantsReadOrChangeACall) {
  Service s;
  const std::string ann = signed_in(s, "ann"), cat = signed_in(s, "cat");
  signed_in(s, "ben");
  const std::string room = room_of("ann");
  place_call(s, ann, room, {"ben"});
  const std::string id = history(s, ann)[0]["call_id"].dump();

  struct Case {
    const char* method;
    std::string path;
    std::optional<Json> body;
    int status;
  };
  // Every request comes from cat, who was never in ann's call, and must fail: 403 for an existing
  // call or room, 404 for an unknown id or room name.
  const std::vector<Case> cases = {
      {"GET", "/calls/v1/call/" + id + "/", {}, 403},
      {"PATCH", "/calls/v1/call/" + room + "/update/", Json{{"is_ended", true}}, 403},
      {"DELETE", "/calls/v1/call/" + id + "/delete/", {}, 403},
      // Naming someone else's room neither joins it nor rings anyone from it.
      {"POST", "/calls/v1/history/add/", Json{{"call_record_name", room}, {"participants", {"cat"}}}, 403},
      {"POST", "/push/v1/new-call/", Json{{"external_id", {"cat"}}, {"room_name", room}}, 403},
      {"GET", "/calls/v1/call/999999/", {}, 404},
      {"PATCH", "/calls/v1/call/call_0_nobody_x/update/", Json{{"is_ended", true}}, 404},
  };
  for (const auto& c : cases) {
    auto r = s.call(c.method, c.path, c.body, cat);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << ": " << r.raw;
  }
  // None of the refused requests gave cat a record or a ringing entry.
  EXPECT_TRUE(history(s, cat).empty());
  EXPECT_TRUE(incomings(s, cat).empty());
  const Json call = history(s, ann)[0];
  EXPECT_EQ(call["active"], 1) << "the call is unchanged";
  EXPECT_EQ(usernames(call), (std::vector<std::string>{"ann", "ben"}));
  // Without a token the history answers 401.
  EXPECT_EQ(s.call("GET", "/calls/v1/history/", {}).status, 401);
}

TEST(Calls, AnUpdateChangesOnlyTheFieldsItGives) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  const std::string room = room_of("ann");
  place_call(s, ann, room, {"ben"});

  struct Step {
    Json change;
    bool accepted;
    bool dropped;
    int duration;
  };
  // The steps are applied in turn and the expected values build on each other: a step sets only
  // the members it names, and an empty object changes nothing.
  const std::vector<Step> steps = {
      {{{"is_accepted", true}}, true, false, 0},
      {{{"duration", 30}}, true, false, 30},
      {Json::object(), true, false, 30},
      {{{"is_dropped", true}}, true, true, 30},
      {{{"is_accepted", false}, {"duration", 31}}, false, true, 31},
  };
  for (const auto& step : steps) {
    auto r = update(s, ben, room, step.change);
    ASSERT_EQ(r.status, 200) << step.change << ": " << r.raw;
    const Json call = history(s, ben)[0];
    EXPECT_EQ(call["is_accepted"], step.accepted) << step.change;
    EXPECT_EQ(call["is_dropped"], step.dropped) << step.change;
    EXPECT_EQ(call["duration"], step.duration) << step.change;
  }
  // A negative duration and wrong types are refused, and the check after the loop shows that a
  // refusal leaves duration at 31 from the last step.
  for (const Json& bad : {Json{{"duration", -1}}, Json{{"is_accepted", "yes"}}, Json{{"duration", "long"}}})
    EXPECT_EQ(update(s, ben, room, bad).status, 400) << bad;
  EXPECT_EQ(history(s, ben)[0]["duration"], 31);
}

TEST(Calls, SearchFindsCallsByTheOtherParticipantsNames) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  // cat's first and last name become searchable in addition to her username.
  ASSERT_EQ(s.call("PATCH", "/account/v1/info/edit/", Json{{"first_name", "Catherine"}, {"last_name", "Moss"}}, cat)
                .status,
            200);
  place_call(s, ann, room_of("ann") + "b", {"ben"});
  place_call(s, ann, room_of("ann") + "c", {"cat"});
  // ann's history now holds three calls: two she placed, to ben and to cat, and one that ben
  // placed to her.
  place_call(s, ben, room_of("ben") + "a", {"ann"});

  auto found = [&](const std::string& term) {
    // The term is percent-encoded for the query, so "%" arrives as a literal percent sign and must
    // match nothing.
    g_autofree char* escaped = g_uri_escape_string(term.c_str(), nullptr, FALSE);
    auto r = s.call("GET", std::string("/calls/v1/history/search/?search_term=") + escaped, {}, ann);
    EXPECT_EQ(r.status, 200) << r.raw;
    std::multiset<std::string> rooms;
    for (const auto& call : r.body) rooms.insert(call["call_record_name"].get<std::string>());
    return rooms;
  };
  struct Case {
    std::string term;
    std::multiset<std::string> rooms;
  };
  // Matching ignores case and covers the other participants' username, first and last name. "ben"
  // finds both the call to him and his call to ann, and an empty term returns all three calls.
  const std::vector<Case> cases = {
      {"ben", {room_of("ann") + "b", room_of("ben") + "a"}},
      {"CATH", {room_of("ann") + "c"}},
      {"moss", {room_of("ann") + "c"}},
      {"ann", {}},  // one's own name matches nothing
      {"%", {}},
      {"", {room_of("ann") + "b", room_of("ann") + "c", room_of("ben") + "a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.term), c.rooms) << "search_term " << c.term;
}

TEST(Calls, RemovingAndClearingTouchOnlyOnesOwnHistory) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  place_call(s, ann, room_of("ann") + "1", {"ben"});
  place_call(s, ann, room_of("ann") + "2", {"ben"});
  const Json calls = history(s, ann);
  ASSERT_EQ(calls.size(), 2u);

  // Removing the newest record leaves the older one. Clearing then empties ann's history while ben
  // keeps both of his records.
  ASSERT_EQ(s.call("DELETE", "/calls/v1/call/" + calls[0]["call_id"].dump() + "/delete/", {}, ann).status, 200);
  ASSERT_EQ(history(s, ann).size(), 1u);
  EXPECT_EQ(history(s, ann)[0]["call_id"], calls[1]["call_id"]);
  ASSERT_EQ(s.call("DELETE", "/calls/v1/history/clear/", {}, ann).status, 200);
  EXPECT_TRUE(history(s, ann).empty());
  EXPECT_EQ(history(s, ben).size(), 2u);
}

TEST(Calls, RoomNamesAreCheckedBeforeAnythingIsStored) {
  Service s;
  const std::string ann = signed_in(s, "ann");
  signed_in(s, "ben");
  // The room names are empty, path-like, containing a space, and 129 characters long; each is
  // refused by both the history and the push endpoint.
  for (const std::string& room : std::vector<std::string>{"", "room/../x", "a b", std::string(129, 'r')}) {
    EXPECT_EQ(s.call("POST", "/calls/v1/history/add/", Json{{"call_record_name", room}, {"participants", {"ben"}}}, ann)
                  .status,
              400)
        << room;
    EXPECT_EQ(s.call("POST", "/push/v1/new-call/", Json{{"external_id", {"ben"}}, {"room_name", room}}, ann).status, 400)
        << room;
  }
  // A valid room with an unknown participant is refused too, and none of these requests left
  // anything in ann's history.
  EXPECT_EQ(s.call("POST", "/calls/v1/history/add/",
                   Json{{"call_record_name", room_of("ann")}, {"participants", {"nobody"}}}, ann)
                .status,
            400);
  EXPECT_TRUE(history(s, ann).empty());
}

// The meeting host's relay: pages of one room learn of each other and exchange signals; other rooms hear
// nothing; the room holds seven pages.
TEST(MeetingRelay, PagesOfARoomMeetAndSignalEachOtherOnly) {
  Service s;
  // Opens a page's WebSocket channel for the given room under /meet/signal/.
  auto page = [&](const std::string& room) {
    return std::make_unique<Channel>(s, Channel::Path{"/meet/signal/" + room + "/"});
  };
  auto first = page("r1"), second = page("r1"), elsewhere = page("r2");
  ASSERT_TRUE(first->connected() && second->connected() && elsewhere->connected());
  // Waits until the channel has count frames and parses the last of them, at index count-1.
  auto last_frame = [](Channel& c, std::size_t count) { return Json::parse(c.wait_frames(count).at(count - 1)); };

  // The first page in r1 gets a welcome with its own id, no peers and the room limit of 7.
  first->send(Json{{"type", "join"}, {"name", "Ann"}}.dump());
  const Json welcome1 = last_frame(*first, 1);
  EXPECT_EQ(welcome1["type"], "welcome");
  EXPECT_TRUE(welcome1["peers"].empty());
  EXPECT_EQ(welcome1["limit"], 7);
  elsewhere->send(Json{{"type", "join"}, {"name", "Eve"}}.dump());
  EXPECT_TRUE(last_frame(*elsewhere, 1)["peers"].empty()) << "rooms are apart";

  // The second page's welcome lists the first page with its name and id, and the first page learns
  // of the newcomer through a joined frame.
  second->send(Json{{"type", "join"}, {"name", "Ben"}}.dump());
  const Json welcome2 = last_frame(*second, 1);
  ASSERT_EQ(welcome2["peers"].size(), 1u);
  EXPECT_EQ(welcome2["peers"][0]["name"], "Ann");
  EXPECT_EQ(welcome2["peers"][0]["id"], welcome1["id"]);
  EXPECT_EQ(last_frame(*first, 2), (Json{{"type", "joined"}, {"id", welcome2["id"]}, {"name", "Ben"}}));

  const Json offer = {{"description", {{"type", "offer"}, {"sdp", "v=0"}}}};
  // A signal addressed by id is delivered with from set to the sender and the data passed on
  // unchanged.
  second->send(Json{{"type", "signal"}, {"to", welcome1["id"]}, {"data", offer}}.dump());
  EXPECT_EQ(last_frame(*first, 3), (Json{{"type", "signal"}, {"from", welcome2["id"]}, {"data", offer}}));
  // A signal to a page of another room goes nowhere.
  const Json elsewhere_id = Json::parse(elsewhere->frames().at(0))["id"];
  second->send(Json{{"type", "signal"}, {"to", elsewhere_id}, {"data", offer}}.dump());
  // Runs the event loop for 200 ms before checking that no second frame arrived.
  spin(200);
  EXPECT_EQ(elsewhere->frames().size(), 1u);

  // Closing the second page sends the first page a left frame.
  second.reset();
  EXPECT_EQ(last_frame(*first, 4), (Json{{"type", "left"}, {"id", welcome2["id"]}}));

  std::vector<std::unique_ptr<Channel>> crowd;
  // Seven pages fill r3 and each one is welcomed; the eighth gets a full frame that carries the
  // limit.
  for (int i = 0; i < 7; ++i) {
    crowd.push_back(page("r3"));
    crowd.back()->send(Json{{"type", "join"}, {"name", "p" + std::to_string(i)}}.dump());
    ASSERT_EQ(last_frame(*crowd.back(), 1)["type"], "welcome") << i;
  }
  auto eighth = page("r3");
  eighth->send(Json{{"type", "join"}, {"name", "p8"}}.dump());
  EXPECT_EQ(last_frame(*eighth, 1), (Json{{"type", "full"}, {"limit", 7}}));

  // A room name with an encoded space is refused, so the channel does not connect.
  EXPECT_FALSE(Channel(s, Channel::Path{"/meet/signal/a%20b/"}).connected());
}
